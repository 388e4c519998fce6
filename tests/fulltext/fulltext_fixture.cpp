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

FulltextCounts FulltextLibrary::update(const std::vector<std::string>& paths,
                                       const ExtractOptions& extract,
                                       unsigned jobs,
                                       std::size_t shards) const
{
    std::vector<std::string> full;
    for (const std::string& p : paths) {
        full.push_back(lib + p);
    }
    FulltextOptions options;
    options.jobs = jobs;
    options.shards = shards;
    options.extract = extract;
    return updateFulltextIndex(dbPath, full, options);
}

}  // namespace dsl::test
