/*
 * Writes a number as two base-26 letters, high digit first.
 */
#include "search/sort_key.h"

namespace dsl {

namespace {

char lowByte(std::size_t code)
{
    // Code 256, first reached at v = 4966, wraps to 0.
    return static_cast<char>(static_cast<unsigned char>(code & 0xFFu));
}

}  // namespace

std::string sortKey(std::size_t v)
{
    return {lowByte(65 + v / 26), lowByte(65 + v % 26)};
}

std::string rankedLinePrefix(std::size_t v)
{
    std::string prefix = sortKey(v);
    prefix += ':';
    return prefix;
}

}  // namespace dsl
