#include "fulltext_fixture.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_query.h"
#include "support/pdf_writer.h"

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
    o.memoryLimitBytes = std::uint64_t{512} << 20;
    return o;
}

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
    const std::vector<FulltextHit> found = query.search(text, kFulltextLines).value();
    for (const FulltextHit& h : found) {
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

}  // namespace dsl::test
