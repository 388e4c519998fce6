#include "platform/ini_memory.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <cstring>

// Reading a component INI file, in one pass over one owned copy of its text:
//
//   1. The text ends at its first NUL. A line ends at CR, at LF or at the pair CR LF; a line end
//      at the very end starts no further line.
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
// that loading a file with n sections costs O(n) comparisons rather than O(n^2).

namespace dsl {

namespace {

// Files with up to this many sections link repeated names by comparing every pair, which beats
// building a hash map for the few sections a component INI file usually holds.
constexpr std::size_t kPairwiseLimit = 24;

}  // namespace

IniMemory::IniMemory(std::string_view text, const Collator* names)
    : m_text(text.substr(0, std::min(text.size(), text.find('\0'))))
    , m_names(names != nullptr ? names : &Collator::user())
{
    parse();
    linkRepeatedNames();
}

IniMemory IniMemory::load(const std::string& path, const Collator* names)
{
    const std::optional<std::string> content = tryReadWholeFile(path);
    return IniMemory(content ? std::string_view(*content) : std::string_view(), names);
}

void IniMemory::parse()
{
    const char* const text = m_text.data();
    const std::size_t n = m_text.size();
    std::size_t pos = 0;
    bool inSection = false;
    while (pos < n) {
        // Step 1: find the end of the line.
        std::size_t end = pos;
        while (end < n && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        const std::size_t begin = pos;
        pos = end;
        if (pos < n) {
            pos +=
                (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? std::size_t{2} : std::size_t{1};
        }

        // Step 2: skip empty lines and comments.
        if (end == begin || text[begin] == ';') {
            continue;
        }

        // Step 3: a section header.
        if (text[begin] == '[' && end - begin >= 2 && text[end - 1] == ']') {
            if (!m_sections.empty()) {
                m_sections.back().lineEnd = m_lines.size();
            }
            m_sections.push_back(
                Section{std::string(text + begin + 1, end - begin - 2), m_lines.size(), m_lines.size()});
            inSection = true;
            continue;
        }

        // Step 4: an entry line of the current section.
        if (inSection) {
            const void* eq = std::memchr(text + begin, '=', end - begin);
            const std::size_t equals =
                eq != nullptr ? static_cast<std::size_t>(static_cast<const char*>(eq) - text) : kNoKey;
            m_lines.push_back(Line{begin, equals, end});
        }
    }
    if (!m_sections.empty()) {
        m_sections.back().lineEnd = m_lines.size();
    }
}

void IniMemory::linkRepeatedNames()
{
    const std::size_t n = m_sections.size();
    m_firstLike.resize(n);
    if (n <= kPairwiseLimit || !m_names->asciiCaseOnly()) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = 0;
            while (j < i && !m_names->equal(m_sections[j].name, m_sections[i].name)) {
                ++j;
            }
            m_firstLike[i] = j;
        }
        return;
    }

    // Printable ASCII names equal each other exactly when their ASCII-lowered forms do, so a
    // hash map finds the first of them. Any other name can equal one of another kind (ICU ignores
    // some control characters), so those few are compared one by one.
    for (std::size_t i = 0; i < n; ++i) {
        if (!isPrintableAscii(m_sections[i].name)) {
            m_otherNames.push_back(i);
        }
    }
    m_asciiFirst.reserve(n - m_otherNames.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = m_sections[i].name;
        std::size_t first = i;
        if (isPrintableAscii(name)) {
            first = m_asciiFirst.try_emplace(toLowerAscii(name), i).first->second;
            for (std::size_t other : m_otherNames) {
                if (other >= first) {
                    break;
                }
                if (m_names->equal(m_sections[other].name, name)) {
                    first = other;
                    break;
                }
            }
        } else {
            for (std::size_t j = 0; j < i; ++j) {
                if (m_names->equal(m_sections[j].name, name)) {
                    first = j;
                    break;
                }
            }
        }
        m_firstLike[i] = first;
    }
}

std::vector<std::string> IniMemory::sectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const Section& s : m_sections) {
        names.push_back(s.name);
    }
    return names;
}

std::size_t IniMemory::findSection(std::string_view name) const
{
    if (!m_asciiFirst.empty() && isPrintableAscii(name)) {
        const auto it = m_asciiFirst.find(toLowerAscii(name));
        std::size_t first = it != m_asciiFirst.end() ? it->second : kNoSection;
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
        if (m_names->equal(m_sections[i].name, name)) {
            return i;
        }
    }
    return kNoSection;
}

std::optional<std::string_view> IniMemory::value(std::size_t i, std::string_view key) const
{
    const Section& s = m_sections[i];
    const std::string_view text(m_text);
    for (std::size_t l = s.firstLine; l < s.lineEnd; ++l) {
        const Line& line = m_lines[l];
        if (line.equals != kNoKey && m_names->equal(text.substr(line.begin, line.equals - line.begin), key)) {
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
