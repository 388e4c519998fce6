#pragma once

// The in-memory INI reader used to load component INI files: a file read whole and split into
// sections by fixed rules, lines untrimmed.

#include <string>
#include <string_view>
#include <vector>

namespace dsl {

class Collator;

class IniMemory
{
public:
    // Parses `text` (it ends at its first NUL). `names` compares section and key names (case
    // ignored); defaults to Collator::user(). The collator must outlive this object.
    explicit IniMemory(std::string_view text, const Collator* names = nullptr);

    // Reads the file at `path`: missing or a folder gives no sections. Throws Error("Datei %s kann
    // nicht geöffnet werden") when it exists but cannot be read.
    static IniMemory load(const std::string& path, const Collator* names = nullptr);

    // Section names in file order, repeats included, exactly as they stand between "[" and "]".
    std::vector<std::string> sectionNames() const;

    std::size_t sectionCount() const { return m_sections.size(); }

    const std::string& sectionName(std::size_t i) const { return m_sections[i].name; }

    // The value after the first "=" of the first line whose key equals `key`, in the first section
    // whose name equals `section` (both compared with case ignored); `def` when there is none.
    std::string readString(std::string_view section, std::string_view key, const std::string& def) const;

private:
    struct Line
    {
        std::string key;  // text before the first "="
        std::string value;
    };

    struct Section
    {
        std::string name;
        std::vector<Line> lines;
    };

    std::vector<Section> m_sections;
    const Collator* m_names;
};

}  // namespace dsl
