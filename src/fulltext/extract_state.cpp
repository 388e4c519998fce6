/*
 * Maps an ExtractState to its tag and German word, and a tag back to its state, through one table.
 * Lookups by state index the table directly; the lookup by tag searches it.
 */
#include "fulltext/extract_state.h"

#include <array>

namespace dsl {

namespace {

struct StateNames
{
    ExtractState state;
    std::string_view tag;
    std::string_view reason;
};

// Rows must keep the enumerators' order, because the state's number is the row index: TimedOut is
// 6 and reads the seventh row.
constexpr std::array<StateNames, kExtractStateCount> kNames{{
    {ExtractState::Indexed, "indexed", "indiziert"},
    {ExtractState::Empty, "empty", "ohne Text"},
    {ExtractState::Encrypted, "encrypted", "verschlüsselt"},
    {ExtractState::NotPdf, "notpdf", "kein PDF"},
    {ExtractState::Broken, "broken", "beschädigt"},
    {ExtractState::Crashed, "crashed", "Absturz"},
    {ExtractState::TimedOut, "timeout", "Zeitüberschreitung"},
}};

}  // namespace

std::string_view extractStateTag(ExtractState state)
{
    return kNames[static_cast<std::size_t>(state)].tag;
}

std::optional<ExtractState> extractStateFromTag(std::string_view tag)
{
    for (const StateNames& n : kNames) {
        if (n.tag == tag) {
            return n.state;
        }
    }
    return std::nullopt;
}

std::string_view extractStateReason(ExtractState state)
{
    return kNames[static_cast<std::size_t>(state)].reason;
}

}  // namespace dsl
