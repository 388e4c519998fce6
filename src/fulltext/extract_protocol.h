#pragma once

// What the extraction worker sends back on its standard output, and its reading.
//
// Form: the line "DSLTEXT1", a line with the state's tag, a line with the page count n, then n
// times a line with the byte length of the page's text followed by exactly those bytes. Example
// for two pages "ab" and "":
//   DSLTEXT1\nindexed\n2\n2\nab0\n

#include "fulltext/extract_state.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsl {

struct PdfText
{
    ExtractState state = ExtractState::Broken;
    // UTF-8 text of every page, page 1 first; filled for Indexed and Empty (then all blank).
    // Control characters other than line breaks and tabs are blanks.
    std::vector<std::string> pages;
};

std::string encodeExtractOutput(const PdfText& text);

// std::nullopt when `bytes` is not exactly one well-formed answer (cut off, unknown tag, bytes
// after the last page).
std::optional<PdfText> decodeExtractOutput(std::string_view bytes);

// A serving worker (datenblatt-extract --serve) reads requests and writes answers as frames: a
// line with the byte length n, then exactly n bytes, any byte allowed. A request holds a path,
// an answer encodeExtractOutput(...) or nothing (the file could not be read). Example of the
// request for "a\nb": "3\na\nb".
std::string frameHeader(std::size_t length);

enum class FrameStatus {
    Complete,    // a whole frame starts the buffer
    Incomplete,  // the bytes so far may begin a frame
    Damaged,     // not a frame: a header that is no length, or a length over the limit
};

// Looks for one frame of at most `maxBytes` at the start of `buffer`. When Complete, `payload`
// views its bytes inside `buffer` and `frameBytes` is the frame's size, header included.
FrameStatus
parseFrame(std::string_view buffer, std::size_t maxBytes, std::string_view& payload, std::size_t& frameBytes);

enum class FrameRead {
    Frame,    // `bytes` holds the frame's payload
    End,      // the stream ended before a frame began
    Damaged,  // a damaged header, a length over `maxBytes`, a frame cut off or a read error
};

// Reads one frame from `in` (blocking) into `bytes`.
FrameRead readFrame(std::FILE* in, std::size_t maxBytes, std::string& bytes);

}  // namespace dsl
