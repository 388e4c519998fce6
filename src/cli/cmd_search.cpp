// datenblatt-cli search and bench: the search field's change handler from the shell, and the
// time it takes per keystroke.

#include "cli/cli_startup.h"
#include "cli/commands.h"
#include "index/library_index.h"
#include "platform/error.h"
#include "platform/text.h"
#include "search/ranking.h"
#include "search/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace dsl::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The texts typing `text` goes through, one character at a time: UTF-8 characters when the
// text is valid UTF-8 (as the window's field adds them), single bytes otherwise.
std::vector<std::string> typedPrefixes(const std::string& text)
{
    const bool utf8 = isValidUtf8(text);
    std::vector<std::string> prefixes;
    for (std::size_t end = 1; end <= text.size(); ++end) {
        const bool midCharacter =
            utf8 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u;
        if (!midCharacter) {
            prefixes.push_back(text.substr(0, end));
        }
    }
    return prefixes;
}

void writeField(std::string& out, const std::string& field)
{
    out += '\t';
    out += field;
}

// The lines of `found` as tab-separated fields: E for source 1 with the entry's Inifile, PDF and
// Pinout; N for source 2; P for source 3.
void printLines(const FoundList& found, const SourceCounts& counts)
{
    std::string out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundLine& line = found[i];
        if (i < counts.entries) {
            out += 'E';
            writeField(out, line.text);
            if (line.entry != nullptr) {
                writeField(out, line.entry->Inifile());
                writeField(out, line.entry->PDF());
                writeField(out, line.entry->Pinout());
            }
        } else {
            out += i < counts.entries + counts.fileNames ? 'N' : 'P';
            writeField(out, line.text);
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// --ranking VALUE at args[i]: true and `ranking` set when it was taken (i moves past VALUE);
// `usage` gets the message of a missing or unknown value.
bool takeRankingOption(const std::vector<std::string>& args,
                       std::size_t& i,
                       std::optional<Ranking>& ranking,
                       std::string& usage)
{
    if (i + 1 >= args.size()) {
        usage = "--ranking braucht part-number oder classic";
        return false;
    }
    ranking = rankingFromOption(args[++i]);
    if (!ranking) {
        usage = "--ranking kennt nur part-number und classic, nicht \"" + args[i] + "\"";
        return false;
    }
    return true;
}

// The ranking of a run: the option when given, else the configuration's [Search] Ranking.
Ranking rankingOfRun(const std::optional<Ranking>& option, CliLibrary& library)
{
    if (option) {
        return *option;
    }
    return library.session().settings().ranking;
}

long long microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

long long median(std::vector<long long> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// One keystroke, timed; an error belongs to the keystroke and is remembered, not fatal.
long long timedKeystroke(Searcher& searcher, const std::string& text, FoundList& found, std::string& error)
{
    const Clock::time_point start = Clock::now();
    try {
        searcher.run(text, found);
    } catch (const std::exception& e) {
        error = dsl::userMessage(e);
    }
    return microsecondsSince(start);
}

void printTiming(const std::string& text, const std::vector<long long>& samples)
{
    const long long worst = *std::max_element(samples.begin(), samples.end());
    std::cout << text << '\t' << median(samples) << '\t' << worst << '\n';
}

}  // namespace

int runSearch(const Context& ctx, const std::vector<std::string>& args)
{
    bool typing = false;
    std::optional<Ranking> ranking;
    std::vector<std::string> texts;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--typing") {
            typing = true;
        } else if (options && a == "--ranking") {
            std::string usage;
            if (!takeRankingOption(args, i, ranking, usage)) {
                return usageError(usage);
            }
        } else if (options && a == "--") {
            options = false;
        } else {
            texts.push_back(a);
        }
    }
    if (texts.size() != 1) {
        return usageError("search erwartet genau einen Suchtext");
    }
    const std::string& text = texts.front();
    if (searchTextLength(text) > kMaxSearchTextLength) {
        return usageError(searchTextTooLongMessage());
    }

    CliLibrary library(ctx);
    // As in the window, a start-up error is shown and the search field still works with what
    // was loaded (a failed exclusion pattern then raises in the file searches).
    const bool started = library.start();
    const std::shared_ptr<const LibrarySnapshot> snapshot = library.snapshot();
    Searcher& searcher = snapshot->searcher();
    try {
        searcher.setRanking(rankingOfRun(ranking, library));
    } catch (const std::exception& e) {
        return reportError(e.what());
    }
    FoundList found;
    std::string error;
    bool failed = false;
    const std::vector<std::string> steps = typing ? typedPrefixes(text) : std::vector<std::string>{text};
    for (const std::string& step : steps) {
        failed = false;
        try {
            searcher.run(step, found);
        } catch (const std::exception& e) {
            failed = true;
            error = dsl::userMessage(e);
        }
    }
    printLines(found, searcher.lastCounts());
    try {
        printFulltextLines(ctx, steps.empty() ? text : steps.back());
    } catch (const std::exception& e) {
        return reportError(e.what());
    }
    if (failed) {
        return reportError(error);
    }
    return started ? 0 : 1;
}

int runBench(const Context& ctx, const std::vector<std::string>& args)
{
    int repeat = 20;
    bool typing = false;
    std::optional<Ranking> ranking;
    std::vector<std::string> texts;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--repeat") {
            if (i + 1 >= args.size()) {
                return usageError("--repeat braucht eine Zahl");
            }
            const std::string& n = args[++i];
            const bool digits = !n.empty() && n.size() <= 6 && std::all_of(n.begin(), n.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            repeat = digits ? std::stoi(n) : 0;
            if (repeat < 1) {
                return usageError("--repeat braucht eine Zahl von 1 bis 999999");
            }
        } else if (options && a == "--typing") {
            typing = true;
        } else if (options && a == "--ranking") {
            std::string usage;
            if (!takeRankingOption(args, i, ranking, usage)) {
                return usageError(usage);
            }
        } else if (options && a == "--") {
            options = false;
        } else {
            texts.push_back(a);
        }
    }
    if (texts.empty()) {
        return usageError("bench erwartet mindestens einen Suchtext");
    }

    CliLibrary library(ctx);
    const Clock::time_point start = Clock::now();
    if (!library.start()) {
        return 1;
    }
    const std::shared_ptr<const LibrarySnapshot> snapshot = library.snapshot();
    Searcher& searcher = snapshot->searcher();
    searcher.setRanking(rankingOfRun(ranking, library));
    searcher.prepare();  // the part-number tables the first keystroke would otherwise build
    std::cout << "startup_ms\t" << microsecondsSince(start) / 1000 << '\n';

    FoundList found;
    std::string error;
    for (const std::string& text : texts) {
        if (text.empty()) {
            return usageError("bench erwartet nicht leere Suchtexte");
        }
        if (searchTextLength(text) > kMaxSearchTextLength) {
            return usageError(searchTextTooLongMessage());
        }
        if (!typing) {
            std::vector<long long> samples;
            for (int r = 0; r < repeat; ++r) {
                searcher.run("", found);  // an empty field: nothing kept from the last text
                samples.push_back(timedKeystroke(searcher, text, found, error));
            }
            printTiming(text, samples);
            continue;
        }
        const std::vector<std::string> prefixes = typedPrefixes(text);
        std::vector<std::vector<long long>> samples(prefixes.size());
        for (int r = 0; r < repeat; ++r) {
            searcher.run("", found);
            for (std::size_t k = 0; k < prefixes.size(); ++k) {
                samples[k].push_back(timedKeystroke(searcher, prefixes[k], found, error));
            }
        }
        for (std::size_t k = 0; k < prefixes.size(); ++k) {
            printTiming(prefixes[k], samples[k]);
        }
    }
    std::cout.flush();
    if (!error.empty()) {
        // The timings stand; say that some keystroke raised (the last such error).
        std::cerr << "Suchfehler: " << errorBoxText(error) << '\n';
    }
    return 0;
}

}  // namespace dsl::cli
