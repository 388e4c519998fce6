#include "index/library_index.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "platform/real_path.h"

namespace dsl {

LibraryIndex::LibraryIndex()
    : collator(&Collator::user())
{}

void requireInsideLibrary(const std::string& path, const std::string& appDir)
{
    if (!liesInsideFolder(path, appDir)) {
        throw Error("Die Datei " + path + " liegt nicht im Ordner der Bibliothek " + appDir
                    + "; sie wird nicht geöffnet");
    }
}

Regex exclusionExpression(std::string pattern)
{
    Regex expr;
    expr.setIgnoreCase(true);
    expr.setMatchByTextEncoding(true);
    expr.setExpression(std::move(pattern));
    return expr;
}

}  // namespace dsl
