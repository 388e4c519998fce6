#pragma once

// Which ranking the search uses, and where the choice is kept: [Search] Ranking in
// datasheet_config.ini.

#include <optional>
#include <string_view>

namespace dsl {

class IniProfile;

enum class Ranking {
    Classic,     // description hits first, then designations by the gap score
    PartNumber,  // part numbers first: literal, normalised text, designation tiers first
};

// The ranking a value of [Search] Ranking names: "PartNumber" (ASCII case ignored, blanks
// around it ignored) is Ranking::PartNumber; no key and every other value is Ranking::Classic.
Ranking rankingFromValue(std::string_view value);

// Reads [Search] Ranking. A configuration file that exists but cannot be read throws as
// IniProfile::readString does.
Ranking readRanking(const IniProfile& config);

// Writes [Search] Ranking ("PartNumber" or "Classic"); throws as IniProfile::writeString does.
void writeRanking(IniProfile& config, Ranking ranking);

// The ranking a command-line value names: "part-number" or "classic"; nullopt for any other.
std::optional<Ranking> rankingFromOption(std::string_view value);

}  // namespace dsl
