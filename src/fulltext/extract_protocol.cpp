/*
 * Turns extracted page texts into a byte string and back, and wraps such strings in
 * length-prefixed frames for a stream. Every variable-length page or payload is preceded by its
 * byte count, so its content may hold line breaks or digits without being escaped. Decoding
 * consumes a shrinking view from the front and accepts the input only if nothing is left over. For
 * frames, the buffer parser holds the header rules, and the blocking stream reader applies it to
 * the header before allocating the payload.
 */
#include "fulltext/extract_protocol.h"

#include <charconv>

namespace dsl {

namespace {

constexpr std::string_view kMagic = "DSLTEXT1";
// Digits of a frame's length: 19 hold any size below 10^19 without overflowing 64 bits.
constexpr std::size_t kMaxLengthDigits = 19;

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

// The whole line must be digits: "12x", "-1", an empty line or a value too large for size_t gives
// false. The line is consumed even then, so a caller has to give up rather than retry.
bool takeNumber(std::string_view& rest, std::size_t& value)
{
    std::string_view line;
    if (!takeLine(rest, line) || line.empty()) {
        return false;
    }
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
    // The count only bounds the loop and reserves no memory, so an overstated count fails at the
    // first missing length line.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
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

std::string frameHeader(std::size_t length)
{
    return std::to_string(length) + '\n';
}

FrameStatus
parseFrame(std::string_view buffer, std::size_t maxBytes, std::string_view& payload, std::size_t& frameBytes)
{
    const std::size_t nl = buffer.find('\n');
    const std::size_t digits = nl == std::string_view::npos ? buffer.size() : nl;
    for (std::size_t i = 0; i < digits; ++i) {
        if (buffer[i] < '0' || buffer[i] > '9') {
            return FrameStatus::Damaged;
        }
    }
    // A lone "\n" is damaged, while an empty buffer is merely incomplete. Twenty digits are
    // refused even before a line end arrives, which bounds the header a reader collects.
    if (digits > kMaxLengthDigits || (nl != std::string_view::npos && digits == 0)) {
        return FrameStatus::Damaged;
    }
    if (nl == std::string_view::npos) {
        return FrameStatus::Incomplete;
    }
    std::size_t length = 0;
    std::from_chars(buffer.data(), buffer.data() + digits, length);
    if (length > maxBytes) {
        return FrameStatus::Damaged;
    }
    // Cannot wrap below zero, since the line end at nl lies inside the buffer.
    if (buffer.size() - nl - 1 < length) {
        return FrameStatus::Incomplete;
    }
    payload = buffer.substr(nl + 1, length);
    frameBytes = nl + 1 + length;
    return FrameStatus::Complete;
}

FrameRead readFrame(std::FILE* in, std::size_t maxBytes, std::string& bytes)
{
    std::string header;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) {
            return header.empty() && std::feof(in) != 0 ? FrameRead::End : FrameRead::Damaged;
        }
        header += static_cast<char>(c);
        std::string_view payload;
        std::size_t frameBytes = 0;
        const FrameStatus status = parseFrame(header, maxBytes, payload, frameBytes);
        if (status == FrameStatus::Damaged) {
            return FrameRead::Damaged;
        }
        // The parser sees the header alone, so "3\n" still counts as incomplete; the line end, not
        // the status, ends the loop.
        if (c == '\n') {
            break;
        }
    }
    // Digits and limit were checked above, so the resize stays within maxBytes.
    std::size_t length = 0;
    std::from_chars(header.data(), header.data() + header.size() - 1, length);
    bytes.resize(length);
    if (std::fread(bytes.data(), 1, length, in) != length) {
        return FrameRead::Damaged;
    }
    return FrameRead::Frame;
}

}  // namespace dsl
