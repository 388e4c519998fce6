#include "platform/ini_profile.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_lines.h"
#include "platform/text.h"
#include "platform/text_lines.h"

#include <limits>
#include <optional>

// Key-by-key access to an INI file, every call reading the file afresh.
//
// Reading follows what hand-edited files rely on with the Windows profile functions: lines are
// taken with surrounding blanks (codes up to 32) ignored, so "  [Form] " opens the section
// "Form", " width = 800 " is the key "width" with the value "800", and a requested name is
// trimmed the same way. A section header's name runs from its "[" to the line's last "]"; what
// follows that "]" is ignored, so "[Exclude] ; meine Regeln" opens "Exclude", while a line that
// starts with "[" and holds no "]" is no header. A line whose first non-blank byte is ";" is a
// comment; a line with no "=" (and not a section header) holds no key. The first section of a
// name (case ignored) is the one read and written; later repeats are never looked at. Values are
// not unquoted.
//
// A UTF-8 byte order mark before the first line is skipped (and kept). The file is parsed only
// up to its first NUL, as the component INI reader sees it; the rest is
// kept byte for byte but never read, and a new section goes in before it.
//
// Component INI files are read by the loader's stricter rules instead (IniDialect::ComponentIni):
// nothing is trimmed, so a line "descr = x" holds the key "descr " and "[LM317] " is no section.
// Their writes find sections and keys by those rules too; otherwise a save could go into a line
// the next start does not read, and the edit would be lost.
//
// Writing changes only the bytes it must: an existing key's value after the "=" (and the blanks
// behind it), or one new line after the section's last entry line, or a new section at the end.
// New lines use the file's line ends (those of its first line; CR LF for a file without any).

namespace dsl {

namespace {

// Windows hands out at most 2047 characters of a value.
constexpr std::size_t kMaxValueBytes = 2047;

enum class LineKind { Blank, Comment, Section, Key, Other };

struct ProfileLine
{
    std::size_t begin;       // first byte
    std::size_t contentEnd;  // past the last byte, line end excluded
    LineKind kind;
    std::string_view name;   // trimmed section name or key (Section, Key)
    std::size_t valueBegin;  // Key: first byte after the "=" and the blanks behind it
};

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The component INI loader's rules for one line starting at `line.begin`.
void classifyExact(ProfileLine& line, std::string_view raw)
{
    const ini_lines::ComponentLine c = ini_lines::classifyComponentLine(raw);
    switch (c.kind) {
    case ini_lines::ComponentLine::Blank:
        line.kind = LineKind::Blank;
        break;
    case ini_lines::ComponentLine::Comment:
        line.kind = LineKind::Comment;
        break;
    case ini_lines::ComponentLine::Section:
        line.kind = LineKind::Section;
        line.name = c.name;
        break;
    case ini_lines::ComponentLine::Entry:
        if (c.equals != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = raw.substr(0, c.equals);
            line.valueBegin = line.begin + c.equals + 1;
        }
        break;
    }
}

struct ProfileText
{
    std::string_view text;  // the parsed part: up to the first NUL
    std::size_t start = 0;  // where the first line begins: after a UTF-8 byte order mark
    std::vector<ProfileLine> lines;
    std::string_view lineEnd;
    IniDialect dialect = IniDialect::Profile;

    // A requested name or a read value as this dialect compares and returns it.
    std::string_view asRead(std::string_view s) const
    {
        return dialect == IniDialect::Profile ? trimView(s) : s;
    }
};

ProfileText parseProfile(std::string_view whole, IniDialect dialect)
{
    ProfileText p;
    p.dialect = dialect;
    p.text = textBeforeNul(whole);
    p.lineEnd = "\r\n";
    const std::size_t brk = p.text.find_first_of("\r\n");
    if (brk != std::string_view::npos) {
        p.lineEnd = p.text[brk] == '\n' ? "\n" : (p.text.substr(brk, 2) == "\r\n" ? "\r\n" : "\r");
    }
    p.start = ini_lines::firstLineStart(p.text);
    forEachLine(p.text, p.start, [&](std::size_t pos, std::size_t end) {
        ProfileLine line{pos, end, LineKind::Other, {}, 0};
        const std::string_view raw = p.text.substr(pos, end - pos);
        if (dialect == IniDialect::ComponentIni) {
            classifyExact(line, raw);
        } else if (const std::string_view t = trimView(raw); t.empty()) {
            line.kind = LineKind::Blank;
        } else if (t.front() == ';') {
            line.kind = LineKind::Comment;
        } else if (const std::size_t close = t.front() == '[' ? t.rfind(']') : std::string_view::npos;
                   close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = trimView(t.substr(1, close - 1));
        } else if (const std::size_t eq = raw.find('='); eq != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = trimView(raw.substr(0, eq));
            std::size_t v = pos + eq + 1;
            while (v < end && isBlank(p.text[v])) {
                ++v;
            }
            line.valueBegin = v;
        }
        p.lines.push_back(line);
    });
    return p;
}

// Lines [header + 1, end) of the first section named `section`; header is npos when none.
struct SectionRange
{
    std::size_t header = std::string_view::npos;
    std::size_t end = 0;
};

SectionRange findSection(const ProfileText& p, std::string_view section, const Collator& names)
{
    const std::string_view wanted = p.asRead(section);
    SectionRange r;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        if (p.lines[i].kind != LineKind::Section) {
            continue;
        }
        if (r.header != std::string_view::npos) {
            r.end = i;
            return r;
        }
        if (names.equal(p.lines[i].name, wanted)) {
            r.header = i;
        }
    }
    r.end = p.lines.size();
    return r;
}

std::size_t findKey(const ProfileText& p, const SectionRange& r, std::string_view key, const Collator& names)
{
    const std::string_view wanted = p.asRead(key);
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        if (p.lines[i].kind == LineKind::Key && names.equal(p.lines[i].name, wanted)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Cuts to at most kMaxValueBytes; a UTF-8 value is cut before a whole character, so the result
// stays UTF-8 and reads as the same text rather than as Windows-1252.
std::string cutValue(std::string_view v)
{
    if (v.size() <= kMaxValueBytes) {
        return std::string(v);
    }
    std::size_t n = kMaxValueBytes;
    if (isValidUtf8(v)) {
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0u) == 0x80u) {
            --n;
        }
    }
    return std::string(v.substr(0, n));
}

// Names and values that could not be read back as written: a line break or NUL would split the
// line, "=" in a key would move the value, and a key beginning with ";" or "[" would read as a
// comment or could read as a section header.
bool writable(std::string_view section, std::string_view key, std::string_view value)
{
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value)) {
        return false;
    }
    if (key.find('=') != std::string_view::npos) {
        return false;
    }
    const std::string_view k = trimView(key);
    return k.empty() || (k.front() != ';' && k.front() != '[');
}

// Applies one write to `content` in place.
void applyWrite(std::string& content,
                std::string_view section,
                std::string_view key,
                std::string_view value,
                const Collator& names,
                IniDialect dialect)
{
    const ProfileText p = parseProfile(content, dialect);
    const std::string lineEnd(p.lineEnd);
    const SectionRange r = findSection(p, section, names);
    if (r.header == std::string_view::npos) {
        // A new section at the end of the parsed text, on a line of its own.
        std::string add;
        if (p.text.size() > p.start && p.text.back() != '\r' && p.text.back() != '\n') {
            add += lineEnd;
        }
        add.append("[").append(section).append("]").append(lineEnd);
        add.append(key).append("=").append(value).append(lineEnd);
        content.insert(p.text.size(), add);
        return;
    }
    const std::size_t k = findKey(p, r, key, names);
    if (k != std::string_view::npos) {
        const ProfileLine& line = p.lines[k];
        content.replace(line.valueBegin, line.contentEnd - line.valueBegin, value);
        return;
    }
    // A new key after the section's last entry line, so comments and blank lines that stand
    // before the next section stay with it.
    std::size_t anchor = r.header;
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        if (p.lines[i].kind == LineKind::Key || p.lines[i].kind == LineKind::Other) {
            anchor = i;
        }
    }
    std::string add = lineEnd;
    add.append(key).append("=").append(value);
    content.insert(p.lines[anchor].contentEnd, add);
}

}  // namespace

IniProfile::IniProfile(std::string path, const Collator* names, IniDialect dialect)
    : m_path(std::move(path))
    , m_names(names != nullptr ? names : &Collator::user())
    , m_dialect(dialect)
{}

std::string
IniProfile::readString(const std::string& section, const std::string& key, const std::string& def) const
{
    const std::optional<std::string> content = tryReadText(m_path);
    if (!content) {
        return def;
    }
    const ProfileText p = parseProfile(*content, m_dialect);
    const SectionRange r = findSection(p, section, *m_names);
    if (r.header == std::string_view::npos) {
        return def;
    }
    const std::size_t k = findKey(p, r, key, *m_names);
    if (k == std::string_view::npos) {
        return def;
    }
    const ProfileLine& line = p.lines[k];
    return cutValue(p.asRead(p.text.substr(line.valueBegin, line.contentEnd - line.valueBegin)));
}

std::int32_t
IniProfile::readInteger(const std::string& section, const std::string& key, std::int32_t def) const
{
    std::int32_t v = 0;
    return parseProfileInteger(readString(section, key, std::string()), v) ? v : def;
}

bool IniProfile::sectionHasKeys(const std::string& section) const
{
    const std::optional<std::string> content = tryReadText(m_path);
    if (!content) {
        return false;
    }
    const ProfileText p = parseProfile(*content, m_dialect);
    const SectionRange r = findSection(p, section, *m_names);
    if (r.header == std::string_view::npos) {
        return false;
    }
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        if (p.lines[i].kind == LineKind::Key) {
            return true;
        }
    }
    return false;
}

void IniProfile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    writeStrings(section, {{key, value}});
}

void IniProfile::writeInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    writeStrings(section, {{key, std::to_string(value)}});
}

void IniProfile::writeStrings(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& keyValues)
{
    if (keyValues.empty()) {
        return;
    }
    for (const auto& [key, value] : keyValues) {
        if (!writable(section, key, value)) {
            throw Error(msgCannotWrite(m_path));
        }
    }
    const FolderLock lock(m_path);
    // A write of this file cut off by a crash is undone first, so the change goes into the file
    // as it was and not into a torn one.
    recoverInterruptedWrite(m_path);
    std::string content;
    try {
        content = tryReadWholeFile(m_path).value_or(std::string());
    } catch (const Error&) {
        // A file we cannot read we cannot rewrite without losing what it holds.
        throw Error(msgCannotWrite(m_path));
    }
    for (const auto& [key, value] : keyValues) {
        applyWrite(content, section, key, value, *m_names, m_dialect);
    }
    writeFileAtomic(m_path, content, msgCannotWrite(m_path));
}

bool parseProfileInteger(const std::string& value, std::int32_t& out)
{
    std::size_t i = 0;
    const std::size_t n = value.size();
    while (i < n && isBlank(value[i])) {
        ++i;
    }

    // Hexadecimal behind "$", "x", "X", "0x" or "0X".
    std::size_t hexStart = std::string::npos;
    if (i < n && (value[i] == '$' || value[i] == 'x' || value[i] == 'X')) {
        hexStart = i + 1;
    } else if (i + 1 < n && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        hexStart = i + 2;
    }
    if (hexStart != std::string::npos) {
        std::size_t j = hexStart;
        if (j == n) {
            return false;
        }
        while (j < n && value[j] == '0') {
            ++j;
        }
        std::uint32_t bits = 0;
        std::size_t significant = 0;
        for (; j < n; ++j) {
            const int d = hexDigitValue(value[j]);
            if (d < 0 || ++significant > 8) {
                return false;
            }
            bits = (bits << 4) | static_cast<std::uint32_t>(d);
        }
        out = static_cast<std::int32_t>(bits);  // the 32-bit pattern: "0xFFFFFFFF" is -1
        return true;
    }

    // Decimal with an optional sign.
    bool negative = false;
    if (i < n && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    if (i == n) {
        return false;
    }
    // The magnitude may reach 2147483648 for the range's lower end; anything larger stops early,
    // so a long run of digits cannot overflow the accumulator.
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t acc = 0;
    for (; i < n; ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return false;
        }
        acc = acc * 10 + (value[i] - '0');
        if (acc > -kMin) {
            return false;
        }
    }
    if (negative) {
        acc = -acc;
    }
    if (acc < kMin || acc > kMax) {
        return false;
    }
    out = static_cast<std::int32_t>(acc);
    return true;
}

}  // namespace dsl
