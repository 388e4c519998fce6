#pragma once

// A library folder of small hand-written PDFs and its full-text index in a cache folder of its
// own, for the full-text tests.

#include "fulltext/extract_worker.h"
#include "fulltext/fulltext_update.h"
#include "support/temp_tree.h"

#include <chrono>
#include <string>
#include <vector>

namespace dsl::test {

// The real worker, with a short time limit so that a hang costs the test a second.
ExtractOptions realWorker();
// The misbehaving worker of hostile_worker.cpp.
ExtractOptions hostileWorker();

struct FulltextLibrary
{
    TempTree tree;    // library/ and cache/
    std::string lib;  // tree.root() + "library/"
    std::string dbPath;
    // The wall clock of update(): an hour after the files were written, so they count as settled
    // unless a test makes one younger; a test moves it on to let pauses pass.
    std::chrono::system_clock::time_point now;

    FulltextLibrary();

    // "path<TAB>page" of every hit of the full-text search for `text`, in order, the path after
    // the library folder.
    std::vector<std::string> hits(const std::string& text) const;

    // Writes a text PDF at lib + relative.
    std::string pdf(const std::string& relative, const std::vector<std::string>& pages) const;

    // The options of update() below.
    FulltextOptions
    options(const ExtractOptions& extract = realWorker(), unsigned jobs = 2, std::size_t shards = 3) const;

    // lib + each of `paths`.
    std::vector<std::string> full(const std::vector<std::string>& paths) const;

    // updateFulltextIndex over `paths` (relative to lib) with `jobs` workers; a new index gets
    // `shards` shards (several by default, so that every test runs across shards whatever the
    // machine).
    FulltextCounts update(const std::vector<std::string>& paths,
                          const ExtractOptions& extract = realWorker(),
                          unsigned jobs = 2,
                          std::size_t shards = 3) const;
};

}  // namespace dsl::test
