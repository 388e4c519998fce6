// The window following the library by itself: the delay from a file created in the library to
// its result line, and from a file removed to its line gone, through the real window and its
// event loop. Also the watch's set-up (inotify on every folder) on its own.
//
//   set-up   LibraryWatch made on the library's folders, median of three.
//   created  a PDF written into a folder of the library, timed from the write's return to the
//            end of the event-loop pass after which the list holds its line (the searched text
//            matches only the new files).
//   removed  the same file removed, until its line is gone.
//   GUI thread  the longest event-loop pass of each wait: the burst applied and the search run.
//
// Usage: watch_bench [--paths N] [--repeat N] [--smoke]
//   --paths   paths of filelist.txt (default 100000); every folder of them exists on disk
//   --repeat  files created and removed (default 20)
//   --smoke   a 2 000-path library, three files: proves that it runs (CI)
// Needs a display (xvfb-run). Exits non-zero when a step fails or the window reports an error.

#include "corpus.h"
#include "index/library_watch.h"
#include "ui/common/error_box.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/program_start.h"

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// `longestPass`, when given, gets the longest event-loop pass: the changes are applied and the
// search run in one, so it is what the GUI thread was held by them.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 60000, double* longestPass = nullptr)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (msSince(start) > timeoutMs) {
            return false;
        }
        const Clock::time_point pass = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
        if (longestPass != nullptr) {
            *longestPass = std::max(*longestPass, msSince(pass));
        }
    }
    return true;
}

bool shows(const dsl::ui::TFormFiledir& form, const std::string& path)
{
    for (const dsl::FoundLine& line : form.FoundList) {
        if (line.text == path) {
            return true;
        }
    }
    return false;
}

int benchmark(std::size_t paths, int repeat)
{
    std::vector<QString> errors;
    dsl::ui::testing::setErrorBoxSink([&errors](const QString& text) {
        errors.push_back(text);
    });
    dsl::bench::TempFolder root("watch_bench");
    const dsl::bench::Corpus corpus = dsl::bench::generateCorpus(dsl::bench::startupLibraryOptions(paths));
    dsl::bench::writeStartupLibrary(root.path(), corpus);
    // The list's folders, so that the watch has as many to watch as the real library would.
    std::set<std::string> folders;
    for (const std::string& relative : corpus.relativePaths) {
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            folders.insert(relative.substr(0, slash + 1));
        }
    }
    for (const std::string& folder : folders) {
        ::mkdir((root.path() + folder).c_str(), 0755);
    }

    std::vector<double> setup;
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        const dsl::LibraryWatch watch(root.path());
        setup.push_back(msSince(start));
        if (watch.kind() != dsl::LibraryWatch::Kind::Inotify) {
            fail("no inotify here: " + watch.message());
        }
    }

    dsl::ui::TFormFiledir form(root.path(), dsl::ui::IndexLoad::InBackground);
    form.show();
    if (!runEventsUntil([&form] {
            return form.indexReady();
        })) {
        fail("the index never loaded");
    }
    if (!form.watchingLibrary() || !form.watchesWithInotify()) {
        fail("the window does not watch the library");
    }
    form.EditSuche->setText(QStringLiteral("zzwatchbench"));

    const std::vector<std::string> list(folders.begin(), folders.end());
    std::vector<double> created;
    std::vector<double> removed;
    std::vector<double> createdPass;
    std::vector<double> removedPass;
    for (int i = 0; i < repeat; ++i) {
        const std::string path = root.path() + list[(static_cast<std::size_t>(i) * 7919) % list.size()]
                                 + "zzwatchbench_" + std::to_string(i) + ".pdf";
        {
            std::ofstream(path) << "%PDF-1.4\n";
        }
        Clock::time_point start = Clock::now();
        double longest = 0;
        if (!runEventsUntil(
                [&] {
                    return shows(form, path);
                },
                60000,
                &longest)) {
            fail("the created file never showed: " + path);
        }
        created.push_back(msSince(start));
        createdPass.push_back(longest);
        std::remove(path.c_str());
        start = Clock::now();
        longest = 0;
        if (!runEventsUntil(
                [&] {
                    return !shows(form, path);
                },
                60000,
                &longest)) {
            fail("the removed file never went: " + path);
        }
        removed.push_back(msSince(start));
        removedPass.push_back(longest);
    }
    form.close();
    for (const QString& e : errors) {
        std::fprintf(stderr, "watch_bench: error box: %s\n", e.toUtf8().constData());
    }
    if (!errors.empty()) {
        fail("the window reported errors");
    }
    const auto maxOf = [](const std::vector<double>& v) {
        double m = 0;
        for (double x : v) {
            m = std::max(m, x);
        }
        return m;
    };
    std::printf("paths %zu, folders %zu, files %d\n", paths, folders.size() + 1, repeat);
    std::printf("  watch set-up      %8.1f ms (median of 3)\n", dsl::bench::median(setup));
    std::printf(
        "  created -> line   %8.1f ms median, %8.1f ms max\n", dsl::bench::median(created), maxOf(created));
    std::printf(
        "  removed -> gone   %8.1f ms median, %8.1f ms max\n", dsl::bench::median(removed), maxOf(removed));
    std::printf("  GUI thread, created  %8.1f ms median, %8.1f ms max (longest event-loop pass)\n",
                dsl::bench::median(createdPass),
                maxOf(createdPass));
    std::printf("  GUI thread, removed  %8.1f ms median, %8.1f ms max\n",
                dsl::bench::median(removedPass),
                maxOf(removedPass));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    dsl::ui::prepareProcess();
    QApplication app(argc, argv);
    dsl::ui::prepareApplication();
    std::setlocale(LC_NUMERIC, "C");
    std::size_t paths = 100000;
    int repeat = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            paths = 2000;
            repeat = 3;
        } else if (arg == "--paths" && i + 1 < argc) {
            paths = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: watch_bench [--paths N] [--repeat N] [--smoke]\n");
            return 2;
        }
    }
    try {
        return benchmark(paths, std::max(1, repeat));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "watch_bench: %s\n", e.what());
        return 1;
    }
}
