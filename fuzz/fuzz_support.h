#pragma once

// What the fuzz targets share: the reader that cuts an input into fields, the check that stops a
// run with a message, and a private folder for the targets that write files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dsl::fuzz {

// An input is a sequence of fields, each ended by a NUL byte; NUL followed by 0x01 stands for a
// NUL inside a field, so every byte can reach every field and empty fields are two NULs in a
// row. Seeds stay readable text.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_data(reinterpret_cast<const char*>(data), size)
    {}

    bool atEnd() const { return m_pos >= m_data.size(); }

    // The next field; an empty one at the end of the input.
    std::string field();

    // The first byte of the next field (0 for an empty one), the rest of the field dropped: for
    // choices and small numbers, so that a mutation of one byte changes one decision.
    std::uint8_t number();

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

// Prints what failed, with the values involved, and aborts: libFuzzer keeps the input as a crash,
// the replay test fails.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool ok, std::string_view what, std::string_view detail = {})
{
    if (!ok) {
        fail(what, detail);
    }
}

// Names the input being replayed, so that a finding says which file it came from.
void setInputName(std::string name);

// A printable form of bytes for failure messages: controls and non-ASCII bytes as \xHH.
std::string quoted(std::string_view bytes);

// A folder of this process, made on first use and removed at exit; ends with '/'.
const std::string& scratchFolder();

// Pins the collation and time zone the tests use, before anything makes Collator::user().
void pinLocale();

// The targets' bodies: return 0, abort on a finding.
int regexTarget(const std::uint8_t* data, std::size_t size);
int iniTarget(const std::uint8_t* data, std::size_t size);
int profileTarget(const std::uint8_t* data, std::size_t size);
int filelistTarget(const std::uint8_t* data, std::size_t size);
int searchTarget(const std::uint8_t* data, std::size_t size);

}  // namespace dsl::fuzz
