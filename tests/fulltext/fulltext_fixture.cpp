/*
 * Gives the full-text tests a temporary library folder, a separate cache folder for its index, and
 * ways to look at that index from outside. A test writes PDFs with pdf(), indexes chosen ones with
 * update() under the clock held in `now`, and reads the result back with hits(). faults() goes
 * past the search code and opens the shard files directly, setting their stored totals against a
 * fresh count. The read-back functions open the index anew at each call, so they see what the last
 * update left on disk.
 */
#include "fulltext_fixture.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_query.h"
#include "fulltext/sqlite_db.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/pdf_writer.h"

#include <cstdint>

namespace dsl::test {

ExtractOptions realWorker()
{
    ExtractOptions o;
    o.workerPath = DSL_EXTRACT_WORKER;
    o.timeLimitMs = 10000;
    return o;
}

ExtractOptions hostileWorker()
{
    ExtractOptions o;
    o.workerPath = DSL_HOSTILE_WORKER;
    o.timeLimitMs = 1000;
    // 512 shifted left by 20 is 536,870,912 bytes.
    o.memoryLimitBytes = std::uint64_t{512} << 20;
    return o;
}

// Members are initialised in the order of their declaration, not of this list: `tree` must stay
// declared before `lib`, and `lib` before `dbPath`, as each is used to make the next.
FulltextLibrary::FulltextLibrary()
    : lib(tree.mkdir("library"))
    , dbPath(fulltextDatabasePath(lib, tree.mkdir("cache")))
    // Whole seconds, as the index records the time of a try.
    , now(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(1))
{}

std::vector<std::string> FulltextLibrary::hits(const std::string& text) const
{
    FulltextQuery query(dbPath);
    std::vector<std::string> lines;
    // Held in a named variable because value() refers into the temporary result, which would be
    // gone before the loop below ran over it.
    const std::vector<FulltextHit> found = query.search(text, kFulltextLines).value();
    for (const FulltextHit& h : found) {
        // Cutting by length relies on hit paths starting with `lib`, its final slash included.
        lines.push_back(h.path.substr(lib.size()) + "\t" + std::to_string(h.page));
    }
    return lines;
}

std::string FulltextLibrary::pdf(const std::string& relative, const std::vector<std::string>& pages) const
{
    return tree.write("library/" + relative, textPdf(pages));
}

FulltextOptions
FulltextLibrary::options(const ExtractOptions& extract, unsigned jobs, std::size_t shards) const
{
    FulltextOptions o;
    o.jobs = jobs;
    o.shards = shards;
    o.extract = extract;
    // Copies the clock, so options already made keep their time when a test moves `now`; update()
    // makes new ones per call and follows it.
    o.now = [t = now] {
        return t;
    };
    return o;
}

std::vector<std::string> FulltextLibrary::full(const std::vector<std::string>& paths) const
{
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        out.push_back(lib + p);
    }
    return out;
}

FulltextCounts FulltextLibrary::update(const std::vector<std::string>& paths,
                                       const ExtractOptions& extract,
                                       unsigned jobs,
                                       std::size_t shards) const
{
    return updateFulltextIndex(dbPath, full(paths), options(extract, jobs, shards));
}

std::vector<std::string> FulltextLibrary::shardFiles() const
{
    std::vector<std::string> files;
    // The number of files found so far is also the next shard number, so the list ends at the
    // first gap.
    while (files.size() <= kMaxFulltextShards && isFile(fulltextShardPath(dbPath, files.size()))) {
        files.push_back(fulltextShardPath(dbPath, files.size()));
    }
    return files;
}

std::vector<std::string> FulltextLibrary::faults() const
{
    std::vector<std::string> found;
    for (const std::string& file : shardFiles()) {
        try {
            // Opened for writing because FTS5 takes its integrity check as an INSERT.
            detail::SqliteDb db(file, /*readOnly=*/false);
            detail::Statement check(db, "PRAGMA integrity_check");
            while (check.step()) {
                // SQLite answers with the single row "ok", or with a row per problem.
                if (check.columnView(0) != "ok") {
                    found.push_back(file + ": " + check.columnBytes(0));
                }
            }
            // FTS5 compares its index with itself; a page deleted with another text than it was
            // indexed with fails here.
            db.exec("INSERT INTO pages_fts(pages_fts) VALUES('integrity-check')");
        } catch (const Error& e) {
            found.push_back(file + ": " + e.what());
        }
        const std::string recorded = recordedTotals(file);
        // A shard without the table is passed over, but "no row" equals no count and is reported.
        if (recorded != "none" && recorded != countedTotals(file)) {
            found.push_back(file + ": shard_totals " + recorded + ", counted " + countedTotals(file));
        }
    }
    return found;
}

std::string countedTotals(const std::string& path)
{
    detail::SqliteDb db(path, /*readOnly=*/true);
    detail::Statement pages(db, "SELECT text FROM pages");
    std::int64_t count = 0;
    std::int64_t tokens = 0;
    while (pages.step()) {
        ++count;
        std::int64_t characters = 0;
        for (const char c : pages.columnView(0)) {
            // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): C3 A4 is one
            // character, since A4 & C0 is 80.
            characters += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
        }
        tokens += characters > 2 ? characters - 2 : 0;
    }
    return std::to_string(count) + " " + std::to_string(tokens);
}

std::string recordedTotals(const std::string& path)
{
    detail::SqliteDb db(path, /*readOnly=*/true);
    detail::Statement table(db, "SELECT count(*) FROM sqlite_master WHERE name = 'shard_totals'");
    if (!table.step() || table.columnInt(0) == 0) {
        return "none";
    }
    detail::Statement totals(db, "SELECT pages, tokens FROM shard_totals");
    if (!totals.step()) {
        return "no row";
    }
    return std::to_string(totals.columnInt(0)) + " " + std::to_string(totals.columnInt(1));
}

}  // namespace dsl::test
