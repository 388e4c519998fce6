/*
 * Turns a PdfText into the bytes the worker prints and back again. The encoder puts each page's
 * byte length before its text, so pages may hold line breaks without escaping. The decoder eats
 * one view from the front and gives up at the first mismatch, so a caller gets a whole answer or
 * std::nullopt.
 */
#include "fulltext/extract_protocol.h"

#include <charconv>

namespace dsl {

namespace {

constexpr std::string_view kMagic = "DSLTEXT1";

// Reads one line (without its "\n") from `rest`; false when there is no complete line.
bool takeLine(std::string_view& rest, std::string_view& line)
{
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) {
        return false;
    }
    line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    return true;
}

bool takeNumber(std::string_view& rest, std::size_t& value)
{
    std::string_view line;
    if (!takeLine(rest, line) || line.empty()) {
        return false;
    }
    // from_chars skips no blanks and reports a value too big for size_t; requiring it to stop at
    // the line's end refuses "12x".
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    return ec == std::errc() && end == line.data() + line.size();
}

}  // namespace

std::string encodeExtractOutput(const PdfText& text)
{
    std::string out(kMagic);
    out += '\n';
    out += extractStateTag(text.state);
    out += '\n';
    out += std::to_string(text.pages.size());
    out += '\n';
    for (const std::string& page : text.pages) {
        out += std::to_string(page.size());
        out += '\n';
        out += page;
    }
    return out;
}

std::optional<PdfText> decodeExtractOutput(std::string_view bytes)
{
    std::string_view rest = bytes;
    std::string_view line;
    if (!takeLine(rest, line) || line != kMagic || !takeLine(rest, line)) {
        return std::nullopt;
    }
    const std::optional<ExtractState> state = extractStateFromTag(line);
    std::size_t count = 0;
    if (!state || !takeNumber(rest, count)) {
        return std::nullopt;
    }
    PdfText text;
    text.state = *state;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        // Checked before substr, which would silently clip a cut-off page to the bytes that are
        // left.
        if (!takeNumber(rest, length) || length > rest.size()) {
            return std::nullopt;
        }
        text.pages.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    if (!rest.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace dsl
