#pragma once

#include <string>
#include <vector>

namespace dsl {

class TdbEintrag;

// One result line. `entry` points into LibraryIndex::Entries and does not own the record; it is
// null for a line that stands for a file (its text is then the file's full path).
struct FoundLine
{
    std::string text;
    TdbEintrag* entry = nullptr;

    bool operator==(const FoundLine&) const = default;
};

using FoundList = std::vector<FoundLine>;

}  // namespace dsl
