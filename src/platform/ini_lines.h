#pragma once

// The line rules that the component INI loader (IniMemory) and the INI writer (IniProfile) share,
// so that what a save writes is what the next start reads: the text and its lines as every text
// file of the program has them (text_lines.h), a UTF-8 byte order mark before the first line that
// is no part of it, and the loader's classification of a line.

#include "platform/text_lines.h"

#include <cstddef>
#include <string_view>

namespace dsl::ini_lines {

// Editors on Windows put it before the first line of a UTF-8 file.
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Where the first line begins.
inline std::size_t firstLineStart(std::string_view text)
{
    return text.starts_with(kBom) ? kBom.size() : 0;
}

// A line by the component INI loader's rules; nothing is trimmed.
struct ComponentLine
{
    enum Kind { Blank, Comment, Section, Entry };

    Kind kind;
    std::string_view name;  // Section: the name between the brackets
    std::size_t equals;     // Entry: offset of the first "=" in the line, npos without one
};

inline ComponentLine classifyComponentLine(std::string_view line)
{
    if (line.empty()) {
        return {ComponentLine::Blank, {}, std::string_view::npos};
    }
    if (line.front() == ';') {
        return {ComponentLine::Comment, {}, std::string_view::npos};
    }
    if (line.front() == '[' && line.size() >= 2 && line.back() == ']') {
        return {ComponentLine::Section, line.substr(1, line.size() - 2), std::string_view::npos};
    }
    return {ComponentLine::Entry, {}, line.find('=')};
}

}  // namespace dsl::ini_lines
