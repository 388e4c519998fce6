#pragma once

// What the extraction worker sends back on its standard output, and its reading.
//
// Form: the line "DSLTEXT1", a line with the state's tag, a line with the page count n, then n
// times a line with the byte length of the page's text followed by exactly those bytes. Example
// for two pages "ab" and "":
//   DSLTEXT1\nindexed\n2\n2\nab0\n

#include "fulltext/extract_state.h"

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

}  // namespace dsl
