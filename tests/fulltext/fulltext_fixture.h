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

    // The shard files of the index on disk: fulltext.sqlite, fulltext-1.sqlite, … as long as
    // they follow on.
    std::vector<std::string> shardFiles() const;

    // What is wrong with the index on disk, one line each; empty for a sound one. Looks at
    // SQLite's and FTS5's integrity checks and compares each shard's shard_totals, where it has
    // the table, with pages and tokens counted by the reference rule below.
    std::vector<std::string> faults() const;
};

// "pages tokens" of the shard file at `path`, counted from its pages by the rule of the trigram
// tokenizer for valid UTF-8 without NUL: a page of n characters has n - 2 tokens (none below 3).
std::string countedTotals(const std::string& path);

// "pages tokens" as the shard's shard_totals holds them; "none" without the table.
std::string recordedTotals(const std::string& path);

}  // namespace dsl::test
