#pragma once

// The in-memory INI reader used to load component INI files: a file read whole and split into
// sections by fixed rules, lines untrimmed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dsl {

class Collator;

class IniMemory
{
public:
    // What findSection returns when no section has the name.
    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

    // Parses `text` (it ends at its first NUL). `names` compares section and key names (case
    // ignored); defaults to Collator::user(). The collator must outlive this object.
    explicit IniMemory(std::string_view text, const Collator* names = nullptr);

    // Reads the file at `path`: missing or a folder gives no sections. Throws Error("Datei %s kann
    // nicht geöffnet werden") when it exists but cannot be read.
    static IniMemory load(const std::string& path, const Collator* names = nullptr);

    std::size_t sectionCount() const { return m_sections.size(); }

    const std::string& sectionName(std::size_t i) const { return m_sections[i].name; }

    // Index of the first section whose name equals `name` (case ignored), kNoSection if none.
    std::size_t findSection(std::string_view name) const;

    // Index of the first section whose name equals that of section `i` (case ignored): `i` itself
    // unless an earlier section has the same name. Lookups through a repeated name read the first.
    std::size_t firstSectionLike(std::size_t i) const { return m_firstLike[i]; }

    // The value after the first "=" of the first line of section `i` whose key equals `key` (case
    // ignored), untrimmed; std::nullopt when there is none. The view points into this object's
    // text and is valid until the object is destroyed, moved from or assigned to.
    std::optional<std::string_view> value(std::size_t i, std::string_view key) const;

    // The value after the first "=" of the first line whose key equals `key`, in the first section
    // whose name equals `section` (both compared with case ignored); `def` when there is none.
    std::string readString(std::string_view section, std::string_view key, const std::string& def) const;

private:
    // One entry line, as byte offsets into m_text.
    struct Line
    {
        std::size_t begin;
        std::size_t equals;  // offset of the first "=", kNoKey when the line has none
        std::size_t end;     // offset past the last byte, line end excluded
    };

    static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

    struct Section
    {
        std::string name;
        std::size_t firstLine;  // index into m_lines
        std::size_t lineEnd;    // one past this section's last line in m_lines
        bool ascii;             // name is printable ASCII, so the collator's shortcut applies
    };

    struct OwnText
    {};

    // Takes the text over instead of copying it (load's file content).
    IniMemory(OwnText, std::string text, const Collator* names);

    void parse();
    void linkRepeatedNames();
    bool namesEqual(std::string_view a, bool aAscii, std::string_view b, bool bAscii) const;
    std::size_t firstAsciiSection(std::string_view name) const;

    std::string m_text;  // the file's text up to its first NUL; Line offsets point into it
    std::vector<Section> m_sections;
    std::vector<Line> m_lines;
    // m_firstLike[i]: index of the first section whose name equals section i's name.
    std::vector<std::size_t> m_firstLike;
    // Only for files with many sections (see linkRepeatedNames), empty otherwise: the first
    // section of each printable ASCII name, by its ASCII-lowered form; and the sections whose
    // names are not printable ASCII, in file order.
    std::unordered_map<std::string, std::size_t> m_firstAscii;
    std::vector<std::size_t> m_otherNames;
    const Collator* m_names;
    bool m_asciiCaseOnly;  // m_names->asciiCaseOnly()
};

}  // namespace dsl
