#include "platform/ini_memory.h"

#include "platform/collate.h"
#include "platform/fs.h"
#include "platform/ini_lines.h"
#include "platform/text.h"
#include "platform/text_lines.h"

#include <algorithm>
#include <string>
#include <vector>

// Reading a component INI file, in one pass over one owned copy of its text (the line rules,
// steps 1 to 3, are those of ini_lines.h, which the writer shares):
//
//   1. The text ends at its first NUL; a UTF-8 byte order mark at its start is skipped. A line
//      ends at CR, at LF or at the pair CR LF; a line end at the very end starts no further line.
//   2. An empty line, or one whose first byte is ";", is skipped. Nothing is trimmed.
//   3. "[" first and "]" last (at least two bytes) opens a section named by what stands between,
//      blanks included: "[ LM317 ]" is the section " LM317 ", "[]" the section "", "[" alone and
//      " [X]" are no section headers.
//   4. Any other line is an entry line of the current section (dropped before the first). Its key
//      is the text before its first "=" ("descr = fast" has the key "descr "); without "=" it
//      has no key and never matches.
//
// Lines are stored as offsets, not strings, so a file costs one allocation for its text plus the
// two vectors, whatever its size. Lookups compare names with the collator, which answers pairs of
// printable ASCII names without ICU. A repeated section name (in any case) is listed each time
// but read through its first occurrence; firstSectionLike() gives that occurrence, precomputed so
// that loading a file with n sections costs O(n) hash probes for ASCII names, or O(n log n)
// comparisons of sort keys when other names are among them, rather than O(n^2) comparisons.

namespace dsl {

namespace {

// Files with up to this many sections link repeated names by comparing every pair, which beats
// building a hash table for the few sections a component INI file usually holds.
constexpr std::size_t kPairwiseLimit = 8;

}  // namespace

IniMemory::IniMemory(std::string_view text, const Collator* names)
    : m_text(textBeforeNul(text))
    , m_names(names != nullptr ? names : &Collator::user())
    , m_asciiCaseOnly(m_names->asciiCaseOnly())
{
    parse();
    linkRepeatedNames();
}

IniMemory::IniMemory(OwnText, std::string text, const Collator* names)
    : m_text(std::move(text))
    , m_names(names != nullptr ? names : &Collator::user())
    , m_asciiCaseOnly(m_names->asciiCaseOnly())
{
    m_text.resize(textBeforeNul(m_text).size());
    parse();
    linkRepeatedNames();
}

IniMemory IniMemory::load(const std::string& path, const Collator* names)
{
    std::optional<std::string> content = tryReadText(path);
    return IniMemory(OwnText{}, content ? std::move(*content) : std::string(), names);
}

void IniMemory::parse()
{
    const std::string_view text(m_text);
    bool inSection = false;
    forEachLine(text, ini_lines::firstLineStart(text), [&](std::size_t begin, std::size_t end) {
        const ini_lines::ComponentLine line =
            ini_lines::classifyComponentLine(text.substr(begin, end - begin));
        switch (line.kind) {
        case ini_lines::ComponentLine::Blank:
        case ini_lines::ComponentLine::Comment:
            return;
        case ini_lines::ComponentLine::Section:
            if (!m_sections.empty()) {
                m_sections.back().lineEnd = m_lines.size();
            }
            m_sections.push_back(
                Section{std::string(line.name), m_lines.size(), m_lines.size(), isPrintableAscii(line.name)});
            inSection = true;
            return;
        case ini_lines::ComponentLine::Entry:
            // An entry line belongs to the current section; before the first one it is ignored.
            if (inSection) {
                m_lines.push_back(
                    Line{begin, line.equals == std::string_view::npos ? kNoKey : begin + line.equals, end});
            }
            return;
        }
    });
    if (!m_sections.empty()) {
        m_sections.back().lineEnd = m_lines.size();
    }
}

bool IniMemory::namesEqual(std::string_view a, bool aAscii, std::string_view b, bool bAscii) const
{
    return (m_asciiCaseOnly && aAscii && bAscii) ? equalIgnoringAsciiCase(a, b) : m_names->equal(a, b);
}

void IniMemory::linkRepeatedNames()
{
    const std::size_t n = m_sections.size();
    m_firstLike.resize(n);
    if (n <= kPairwiseLimit) {
        for (std::size_t i = 0; i < n; ++i) {
            const Section& s = m_sections[i];
            std::size_t j = 0;
            while (j < i && !namesEqual(m_sections[j].name, m_sections[j].ascii, s.name, s.ascii)) {
                ++j;
            }
            m_firstLike[i] = j;
        }
        return;
    }

    // Printable ASCII names equal each other exactly when their ASCII-lowered forms do, so a hash
    // table finds the first of them (and serves findSection). Any other name can equal one of
    // another kind (ICU drops default-ignorable characters such as the soft hyphen).
    if (m_asciiCaseOnly) {
        m_firstAscii.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Section& s = m_sections[i];
            if (s.ascii) {
                m_firstLike[i] = m_firstAscii.try_emplace(toLowerAscii(s.name), i).first->second;
            } else {
                m_otherNames.push_back(i);
            }
        }
        if (m_otherNames.empty()) {
            return;
        }
    }

    // With other names about, or a locale that tailors ASCII, the collator's sort keys decide:
    // equal keys mean equal names, so after sorting (key, position) pairs the first of each run
    // of equal keys is the first section of that name. n keys and O(n log n) comparisons of
    // them, where comparing every name with those before it cost 31 s for 40 000 names with
    // umlauts.
    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = m_names->sortKey(m_sections[i].name);
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
        const int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : a < b;
    });
    std::size_t first = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == 0 || keys[order[k]] != keys[order[k - 1]]) {
            first = order[k];
        }
        m_firstLike[order[k]] = first;
    }
}

std::size_t IniMemory::firstAsciiSection(std::string_view name) const
{
    const auto it = m_firstAscii.find(toLowerAscii(name));
    return it == m_firstAscii.end() ? kNoSection : it->second;
}

std::size_t IniMemory::findSection(std::string_view name) const
{
    const bool ascii = isPrintableAscii(name);
    if (!m_firstAscii.empty() && ascii) {
        const std::size_t first = firstAsciiSection(name);
        for (std::size_t other : m_otherNames) {
            if (other >= first) {
                break;
            }
            if (m_names->equal(m_sections[other].name, name)) {
                return other;
            }
        }
        return first;
    }
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (namesEqual(m_sections[i].name, m_sections[i].ascii, name, ascii)) {
            return i;
        }
    }
    return kNoSection;
}

std::optional<std::string_view> IniMemory::value(std::size_t i, std::string_view key) const
{
    const Section& s = m_sections[i];
    const std::string_view text(m_text);
    const bool keyAscii = isPrintableAscii(key);
    for (std::size_t l = s.firstLine; l < s.lineEnd; ++l) {
        const Line& line = m_lines[l];
        if (line.equals == kNoKey) {
            continue;
        }
        const std::string_view lineKey = text.substr(line.begin, line.equals - line.begin);
        if (namesEqual(lineKey, isPrintableAscii(lineKey), key, keyAscii)) {
            return text.substr(line.equals + 1, line.end - line.equals - 1);
        }
    }
    return std::nullopt;
}

std::string
IniMemory::readString(std::string_view section, std::string_view key, const std::string& def) const
{
    const std::size_t i = findSection(section);
    if (i == kNoSection) {
        return def;
    }
    const std::optional<std::string_view> v = value(i, key);
    return v ? std::string(*v) : def;
}

}  // namespace dsl
