#pragma once

// The profile-INI service: key-by-key reads and writes of one INI file on disk, every call going
// to the file (nothing is cached). Used for datasheet_config.ini and for saving component INI files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dsl {

class Collator;

// How lines are read as sections and keys.
enum class IniDialect {
    // As the Windows profile functions read hand-edited files: blanks around section names,
    // keys and values are ignored, and so is whatever follows the last "]" of a section header
    // (a comment such as "[Exclude] ; meine Regeln"). For datasheet_config.ini.
    Profile,
    // By the component INI loader's rules (IniMemory): a section line has "[" first and "]"
    // last, names and values are taken exactly as they stand, ";" comments only in the first
    // column. Writes to component INI files use it, so that what is saved is what the next
    // start loads.
    ComponentIni,
};

class IniProfile
{
public:
    // `names` compares section and key names (case ignored); defaults to Collator::user().
    explicit IniProfile(std::string path,
                        const Collator* names = nullptr,
                        IniDialect dialect = IniDialect::Profile);

    const std::string& path() const { return m_path; }

    // A missing file, section or key gives `def`; a present empty value gives "". Values longer
    // than 2047 bytes are cut to their first 2047. Throws Error("Datei %s kann nicht geöffnet
    // werden") when the file exists but cannot be read.
    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;

    // Decimal with optional sign in the signed 32-bit range, or hexadecimal behind "$", "x", "X",
    // "0x", "0X" with at most eight significant digits taken as a 32-bit pattern; leading blanks
    // allowed, nothing may follow. Anything else gives `def`.
    std::int32_t readInteger(const std::string& section, const std::string& key, std::int32_t def) const;

    // True when the section exists (in any case) and holds at least one key.
    bool sectionHasKeys(const std::string& section) const;

    // Writes one key, creating file, section or key as needed; every other line stays byte for
    // byte. A section or key existing in another case is written to and keeps its name's case.
    // The file is replaced atomically under a FolderLock, after what an earlier write of it cut off
    // by a crash left was repaired (recoverInterruptedWrite). Throws Error("nach %s kann nicht
    // geschrieben werden") and leaves the file untouched when the write cannot be performed, and
    // also when what is written would not read back: a line break or NUL anywhere, "=" in the
    // key, or a key beginning with ";" or "[".
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, std::int32_t value);

    // Several keys of one section in one atomic replacement: the final content is that of
    // writeString for each pair in order, but a failure leaves the file as it was before the first.
    void writeStrings(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keyValues);

private:
    std::string m_path;
    const Collator* m_names;
    IniDialect m_dialect;
};

// Parses an integer by readInteger's rules into `out`; false (and `out` unchanged) when the text
// is not such an integer.
bool parseProfileInteger(const std::string& value, std::int32_t& out);

}  // namespace dsl
