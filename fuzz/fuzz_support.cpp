/*
 * Cuts fuzz bytes into fields, stops a run with a printed message, and provides a fixed locale and
 * a temporary folder. The reader keeps a position that moves only forward, so the order in which a
 * target asks for fields is its input format. The input name and the folder are function-local
 * statics, created on first use and shared by the whole process.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace dsl::fuzz {

std::string Input::field()
{
    std::string out;
    while (m_pos < m_data.size()) {
        const char c = m_data[m_pos++];
        if (c != '\0') {
            // Bytes 'a', 00, 01, 'b', 00, 'c' give a three-byte field "a", NUL, "b", then the
            // field "c".
            out += c;
        } else if (m_pos < m_data.size() && m_data[m_pos] == '\x01') {
            out += '\0';
            ++m_pos;
        } else {
            break;
        }
    }
    return out;
}

std::uint8_t Input::number()
{
    const std::string f = field();
    return f.empty() ? 0 : static_cast<std::uint8_t>(f[0]);
}

namespace {

std::string& inputName()
{
    static std::string name;
    return name;
}

}  // namespace

void setInputName(std::string name)
{
    inputName() = std::move(name);
}

void fail(std::string_view what, std::string_view detail)
{
    if (!inputName().empty()) {
        std::fprintf(stderr, "input: %s\n", inputName().c_str());
    }
    // A string_view need not end in NUL, so the length is passed as the precision.
    std::fprintf(stderr, "fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::fflush(stderr);
    std::abort();
}

std::string quoted(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : bytes) {
        // Plain char may be signed; unsigned, 0xE4 gives indexes 14 and 4 and prints as \xE4.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    out += '"';
    return out;
}

namespace {

struct Scratch
{
    std::string path;

    Scratch()
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            base = "/tmp";
        }
        std::string pattern = (base / "dsl-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a scratch folder", pattern);
        }
        path = pattern + "/";
    }

    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& scratchFolder()
{
    static const Scratch scratch;
    return scratch.path;
}

void pinLocale()
{
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("TZ", "UTC", 1);
}

}  // namespace dsl::fuzz
