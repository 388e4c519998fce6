/*
 * Builds and duplicates the library index and supplies two helpers, one refusing files outside the
 * library folder and one preparing the exclusion pattern. A copy gets its own entries and its own
 * expression, built anew from the pattern text.
 */
#include "index/library_index.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "platform/real_path.h"

namespace dsl {

LibraryIndex::LibraryIndex()
    : collator(&Collator::user())
{}

std::unique_ptr<LibraryIndex> copyIndex(const LibraryIndex& index)
{
    auto copy = std::make_unique<LibraryIndex>();
    copy->AppDir = index.AppDir;
    copy->FilelistPath = index.FilelistPath;
    copy->FileList = index.FileList;
    // Rebuilt only when the source has one name per path; otherwise the copy's names stay as
    // constructed.
    if (index.FileNames.size() == index.FileList.size()) {
        copy->FileNames.rebuildFromList();
    }
    copy->Entries.reserve(index.Entries.size());
    for (const auto& entry : index.Entries) {
        // Each entry is cloned, so setting a field in one index leaves the other alone; only the
        // constant INI path stays shared.
        copy->Entries.push_back(std::make_unique<TdbEintrag>(*entry));
    }
    copy->ExcludePattern = index.ExcludePattern;
    if (!index.ExcludeExpr.compileFailed()) {
        copy->ExcludeExpr = exclusionExpression(index.ExcludePattern);
    } else {
        // The same failure, raised with the same message.
        try {
            // Called just for its exception, whose text the copy takes over.
            index.ExcludeExpr.compile();
        } catch (const std::exception& e) {
            copy->ExcludeExpr.setUnusable(e.what());
        }
    }
    copy->PinoutCount = index.PinoutCount;
    copy->PdfCount = index.PdfCount;
    copy->collator = index.collator;
    copy->changeCount = index.changeCount;
    return copy;
}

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
