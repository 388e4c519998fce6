/*
 * Translates the ranking choice between its enum, the configuration value and the command-line
 * word. The configuration side is lenient and falls back to Classic, while the command-line side
 * reports an unknown word to its caller.
 */
#include "search/ranking.h"

#include "index/config.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

#include <string>

namespace dsl {

Ranking rankingFromValue(std::string_view value)
{
    return equalIgnoringAsciiCase(trimView(value), config::kRankingPartNumber) ? Ranking::PartNumber
                                                                               : Ranking::Classic;
}

Ranking readRanking(const IniProfile& config)
{
    return rankingFromValue(config.readString(config::kSearch, config::kRanking, ""));
}

void writeRanking(IniProfile& config, Ranking ranking)
{
    config.writeString(config::kSearch,
                       config::kRanking,
                       ranking == Ranking::PartNumber ? config::kRankingPartNumber : config::kRankingClassic);
}

std::optional<Ranking> rankingFromOption(std::string_view value)
{
    // Compared exactly, unlike the configuration value: "Part-Number" or a word with blanks around
    // it gives nullopt.
    if (value == "part-number") {
        return Ranking::PartNumber;
    }
    if (value == "classic") {
        return Ranking::Classic;
    }
    return std::nullopt;
}

}  // namespace dsl
