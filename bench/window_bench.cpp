// The real main window on a generated library, driven through Qt's event loop: start-up to a
// usable window, and keystroke to repainted result list.
//
//   start-up   each in a new process, started as the program starts (application object,
//              browser profile, TFormFiledir with its FormCreate, the entry dialog, show). The
//              times run from the spawn of the process to: main() entered, application ready,
//              window constructed (index loaded), dialog made, window exposed, list painted
//              (usable), field focused; then "lm317" typed at once, to its results painted;
//              the index ready and the browser made. Then the first keystroke after all that,
//              key to painted list. Both ways of starting side by side: the window that waits
//              for its index (as the program started before) and the window with the index
//              loaded behind it (as it starts now). The same on an empty library shows what Qt
//              and the browser cost without any index.
//   typing     "lm317", "74hc595", "stm32f103", "ne555" and "bc547" typed one character at a
//              time after an empty field. A keystroke is timed from the key event sent to
//              EditSuche until the end of the event-loop pass that repainted the list: the search,
//              the refill of ListBoxGefunden, every frame Qt draws on the way and their flush to
//              the X server. Per prefix the median and max of all rounds, and medians of its
//              parts: the key event's handling (search and refill), the wait until the list's
//              paint began, the pass that painted it, the GUI thread's CPU time, and the search
//              alone on a second Searcher over the same index (hot caches, no window).
//
// Usage: window_bench [--paths N] [--repeat N] [--startups N] [--smoke]
//   --paths     paths of filelist.txt (default 100000; 1 100 INI files and 20 000 entries per
//               100 000 paths)
//   --repeat    rounds of the five texts (default 10)
//   --startups  start-ups in new processes (default 5)
//   --smoke     a 2 000-path library, one round, one start-up: proves that it runs (CI)
// Needs a display (xvfb-run). Exits non-zero when a step fails or the window reports an error.

#include "corpus.h"
#include "search/search.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/program_start.h"
#include "ui/filedir/result_list.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kTexts = {"lm317", "74hc595", "stm32f103", "ne555", "bc547"};

// Long enough for a million-path start-up on a slow machine; a step that takes longer failed.
constexpr int kStepTimeoutMs = 60000;

// The phases a start-up child reports, in milliseconds from its spawn; firstKey is a duration.
struct StartupTimes
{
    double mainEntered = 0;
    double appReady = 0;
    double windowBuilt = 0;
    double dialogBuilt = 0;
    double exposed = 0;
    double painted = 0;
    double focused = 0;
    double typedResults = 0;
    double indexReady = 0;
    double browser = 0;
    double firstKey = 0;
};

const char* modeName(dsl::ui::IndexLoad mode)
{
    return mode == dsl::ui::IndexLoad::AtOnce ? "at-once" : "background";
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU time of the calling thread: what the keystroke cost the GUI thread itself, against the
// time it waited for others (the X server, the GL rasteriser's threads).
double mainThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One keystroke, in milliseconds.
struct Keystroke
{
    double total = 0;    // key event sent to the end of the pass that repainted the list
    double handled = 0;  // until the key event returned: EditSucheChange's search and refill
    double toPaint = 0;  // from there until the list's paint began
    double frame = 0;    // the list's paint, the rest of the window's and the flush of the frame
    double cpu = 0;      // CPU time of the GUI thread over the whole keystroke
};

double maxOf(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Ends the run: main reports `what`, and the temporary folders go with their owners.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(what);
}

// Notes each paint of the watched widget. A paint has ended once the event-loop pass that
// delivered it returns: Qt paints every dirty widget of the window and flushes the frame in
// that one pass.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* watched) { watched->installEventFilter(this); }

    bool painted = false;
    Clock::time_point paintStarted;  // when the first paint since `painted` was cleared began

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            paintStarted = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop, sleeping while nothing happens, until `done` holds; false on time-out.
template <class Done>
bool runEventsUntil(Done done, int timeoutMs = kStepTimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;  // ends the wait for events at the deadline
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Handles whatever is pending now, without waiting for more.
void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

std::vector<QString> g_errors;

void collectErrors()
{
    dsl::ui::testing::setErrorBoxSink([](const QString& text) {
        g_errors.push_back(text);
    });
}

void failOnErrors()
{
    if (g_errors.empty()) {
        return;
    }
    for (const QString& e : g_errors) {
        std::fprintf(stderr, "window_bench: error box: %s\n", e.toUtf8().constData());
    }
    fail("the window reported errors");
}

// The program's own start: the window with its dialog, centred and shown (Timer1 restores the
// stored geometry 60 ms later).
struct Window
{
    explicit Window(const std::string& folder, dsl::ui::IndexLoad mode = dsl::ui::IndexLoad::AtOnce)
    {
        appReady = Clock::now();
        form = std::make_unique<dsl::ui::TFormFiledir>(folder, mode);
        windowBuilt = Clock::now();
        indexReady = windowBuilt;
        browser = windowBuilt;
        QObject::connect(form.get(), &dsl::ui::TFormFiledir::indexLoaded, form.get(), [this] {
            indexReady = Clock::now();
        });
        QObject::connect(form.get(), &dsl::ui::TFormFiledir::browserCreated, form.get(), [this] {
            browser = Clock::now();
        });
        dsl::ui::setUpMainWindow(*form);
        dialogBuilt = Clock::now();
        watch = std::make_unique<PaintWatch>(form->ListBoxGefunden->viewport());
        form->show();
        if (!runEventsUntil([this] {
                return form->windowHandle() != nullptr && form->windowHandle()->isExposed();
            })) {
            fail("the window was never exposed");
        }
        exposed = Clock::now();
        if (!runEventsUntil([this] {
                return watch->painted;
            })) {
            fail("the list was never painted");
        }
        painted = Clock::now();
    }

    // Xvfb has no window manager to activate the window; typing needs the focus in the field.
    void activate()
    {
        form->activateWindow();
        runEventsUntil(
            [this] {
                return form->isActiveWindow();
            },
            2000);
        form->EditSuche->setFocus(Qt::OtherFocusReason);
        drainEvents();
    }

    // One character into the search field, timed from the key event to the end of the event-loop
    // pass that repainted the list.
    Keystroke type(char c)
    {
        watch->painted = false;
        const double cpuStart = mainThreadCpuMs();
        const Clock::time_point start = Clock::now();
        QTest::keyClick(form->EditSuche, c);
        const Clock::time_point handled = Clock::now();
        if (!runEventsUntil([this] {
                return watch->painted;
            })) {
            fail("the list was not repainted after a keystroke");
        }
        const Clock::time_point done = Clock::now();
        if (static_cast<std::size_t>(form->ListBoxGefunden->count()) != form->FoundList.size()) {
            fail("the list and FoundList disagree");
        }
        return {msBetween(start, done),
                msBetween(start, handled),
                msBetween(handled, watch->paintStarted),
                msBetween(watch->paintStarted, done),
                mainThreadCpuMs() - cpuStart};
    }

    void clearField()
    {
        form->EditSuche->clear();
        drainEvents();
    }

    std::unique_ptr<dsl::ui::TFormFiledir> form;
    std::unique_ptr<PaintWatch> watch;
    Clock::time_point appReady;
    Clock::time_point windowBuilt;
    Clock::time_point dialogBuilt;
    Clock::time_point exposed;
    Clock::time_point painted;
    Clock::time_point indexReady;
    Clock::time_point browser;
};

// --startup-child FOLDER SPAWN_NS MODE: one start-up, reported on stdout as one line.
int startupChild(const char* folder,
                 long long spawnNs,
                 dsl::ui::IndexLoad mode,
                 Clock::time_point mainEntered)
{
    collectErrors();
    const Clock::time_point spawned{Clock::duration(spawnNs)};
    auto w = std::make_unique<Window>(std::string(folder), mode);
    w->activate();
    if (QApplication::focusWidget() != w->form->EditSuche) {
        fail("the search field has no focus after the start");
    }
    const Clock::time_point focused = Clock::now();
    // Typed at once, as a user who starts the program to look something up; the results count
    // once the list holds them and has been painted.
    bool filled = false;
    QObject::connect(
        w->form->ListBoxGefunden->model(), &QAbstractItemModel::rowsInserted, w->form.get(), [&] {
            filled = true;
            w->watch->painted = false;
        });
    QTest::keyClicks(w->form->EditSuche, QString::fromStdString(kTexts[0]));
    if (!runEventsUntil([&] {
            // An empty library finds nothing: then the search's end is all there is to wait for.
            return w->form->indexReady()
                   && (w->form->ListBoxGefunden->count() == 0 || (filled && w->watch->painted));
        })) {
        fail("the text typed at the start found nothing");
    }
    const Clock::time_point typedResults = Clock::now();
    if (!runEventsUntil([&] {
            return w->form->WebBrowser1 != nullptr;
        })) {
        fail("the browser was never made");
    }
    w->clearField();
    const double firstKey = w->type(kTexts[0][0]).total;
    failOnErrors();
    std::printf("dsl-startup %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n",
                msBetween(spawned, mainEntered),
                msBetween(spawned, w->appReady),
                msBetween(spawned, w->windowBuilt),
                msBetween(spawned, w->dialogBuilt),
                msBetween(spawned, w->exposed),
                msBetween(spawned, w->painted),
                msBetween(spawned, focused),
                msBetween(spawned, typedResults),
                msBetween(spawned, w->indexReady),
                msBetween(spawned, w->browser),
                firstKey);
    std::fflush(stdout);
    // Freeing a million-path index is no part of what is measured.
    std::_Exit(0);
}

StartupTimes spawnStartup(const QString& folder, dsl::ui::IndexLoad mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long spawnNs = static_cast<long long>(Clock::now().time_since_epoch().count());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--startup-child"),
                 folder,
                 QString::number(spawnNs),
                 QString::fromLatin1(modeName(mode))});
    if (!child.waitForFinished(kStepTimeoutMs) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        fail("a start-up child failed");
    }
    const QByteArray out = child.readAllStandardOutput();
    StartupTimes t;
    const qsizetype at = out.indexOf("dsl-startup ");
    if (at < 0
        || std::sscanf(out.constData() + at,
                       "dsl-startup %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                       &t.mainEntered,
                       &t.appReady,
                       &t.windowBuilt,
                       &t.dialogBuilt,
                       &t.exposed,
                       &t.painted,
                       &t.focused,
                       &t.typedResults,
                       &t.indexReady,
                       &t.browser,
                       &t.firstKey)
               != 11) {
        fail("a start-up child reported nothing");
    }
    return t;
}

// The two ways of starting side by side, one row a phase: median and max of each.
void printStartups(const char* title,
                   const std::vector<StartupTimes>& waiting,
                   const std::vector<StartupTimes>& behind)
{
    const auto column = [](const std::vector<StartupTimes>& runs, double StartupTimes::*field) {
        std::vector<double> v;
        for (const StartupTimes& t : runs) {
            v.push_back(t.*field);
        }
        return v;
    };

    const struct
    {
        const char* name;
        double StartupTimes::*field;
    } rows[] = {
        {"main() entered", &StartupTimes::mainEntered},
        {"application ready", &StartupTimes::appReady},
        {"window constructed", &StartupTimes::windowBuilt},
        {"entry dialog", &StartupTimes::dialogBuilt},
        {"window exposed", &StartupTimes::exposed},
        {"list painted", &StartupTimes::painted},
        {"field focused: usable", &StartupTimes::focused},
        {"\"lm317\" typed at once: results painted", &StartupTimes::typedResults},
        {"index loaded", &StartupTimes::indexReady},
        {"browser made", &StartupTimes::browser},
        {"then one keystroke, key to painted list", &StartupTimes::firstKey},
    };

    std::printf("\n%s, %zu new processes each, ms from spawn (median / max):\n", title, waiting.size());
    std::printf("  %-44s %19s %19s\n", "", "waits for index", "index behind");
    for (const auto& row : rows) {
        const std::vector<double> a = column(waiting, row.field);
        const std::vector<double> b = column(behind, row.field);
        std::printf("  %-44s %9.1f %9.1f %9.1f %9.1f\n",
                    row.name,
                    dsl::bench::median(a),
                    maxOf(a),
                    dsl::bench::median(b),
                    maxOf(b));
    }
}

// Start-ups in new processes, the two ways alternating so that both see the same caches.
void measureStartups(const char* title, const QString& folder, int count)
{
    // A first start writes the statistics and the configuration, as the user's first run does;
    // the measured start-ups are the ones after it.
    spawnStartup(folder, dsl::ui::IndexLoad::AtOnce);
    std::vector<StartupTimes> waiting;
    std::vector<StartupTimes> behind;
    for (int i = 0; i < count; ++i) {
        waiting.push_back(spawnStartup(folder, dsl::ui::IndexLoad::AtOnce));
        behind.push_back(spawnStartup(folder, dsl::ui::IndexLoad::InBackground));
    }
    printStartups(title, waiting, behind);
    std::vector<double> usable;
    for (const StartupTimes& t : behind) {
        usable.push_back(t.focused);
    }
    std::printf("  index behind: window usable, median %.0f ms, max %.0f ms\n",
                dsl::bench::median(usable),
                maxOf(usable));
}

struct Options
{
    std::size_t paths = 100000;
    int repeat = 10;
    int startups = 5;
    bool smoke = false;
};

Options parseOptions(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&]() -> long long {
            bool ok = false;
            const long long v = i + 1 < args.size() ? args[++i].toLongLong(&ok) : 0;
            if (!ok || v <= 0) {
                fail("a positive number must follow --paths, --repeat and --startups");
            }
            return v;
        };
        if (a == QStringLiteral("--paths")) {
            o.paths = static_cast<std::size_t>(value());
        } else if (a == QStringLiteral("--repeat")) {
            o.repeat = static_cast<int>(value());
        } else if (a == QStringLiteral("--startups")) {
            o.startups = static_cast<int>(value());
        } else if (a == QStringLiteral("--smoke")) {
            o.smoke = true;
        } else {
            fail("usage: window_bench [--paths N] [--repeat N] [--startups N] [--smoke]");
        }
    }
    if (o.smoke) {
        o.paths = 2000;
        o.repeat = 1;
        o.startups = 1;
    }
    return o;
}

int benchmark(const Options& o)
{
    collectErrors();
    QTemporaryDir libraryDir(QDir::tempPath() + QStringLiteral("/dsl-window-bench-XXXXXX"));
    QTemporaryDir emptyDir(QDir::tempPath() + QStringLiteral("/dsl-window-bench-empty-XXXXXX"));
    if (!libraryDir.isValid() || !emptyDir.isValid()) {
        fail("cannot make a temporary folder");
    }
    const std::string root = dsl::ui::pathFromQt(libraryDir.path()) + "/";

    Clock::time_point start = Clock::now();
    const dsl::bench::CorpusOptions corpus = dsl::bench::startupLibraryOptions(o.paths);
    dsl::bench::writeStartupLibrary(root, dsl::bench::generateCorpus(corpus));
    // The generated library has its list and INI files but none of the datasheets: a window
    // that follows the disk would take them for removed. It is measured as a library that is
    // not followed ([Refresh] Auto=0), so that every run searches the same million paths.
    {
        QFile config(QString::fromStdString(root + "datasheet_config.ini"));
        if (!config.open(QIODevice::WriteOnly) || config.write("[Refresh]\r\nAuto=0\r\n") < 0) {
            fail("cannot write the configuration");
        }
    }
    std::printf("library: %zu paths, %zu INI files, %zu entries; written in %.0f ms\n",
                corpus.paths,
                corpus.iniFiles,
                corpus.entries,
                msBetween(start, Clock::now()));
    std::fflush(stdout);

    measureStartups("start-up", libraryDir.path(), o.startups);
    if (!o.smoke) {
        measureStartups("start-up on an empty library", emptyDir.path(), o.startups);
    }

    Window w(root);
    // Timer1 puts the stored geometry in place; the keystrokes go to the window at that size.
    if (!runEventsUntil([&] {
            return !w.form->Timer1->isActive();
        })) {
        fail("Timer1 never fired");
    }
    w.activate();
    // One unmeasured round, so that the caches are as in a session of typing (the start-up
    // figures show the first keystroke after a start).
    for (const std::string& text : kTexts) {
        w.clearField();
        for (char c : text) {
            w.type(c);
        }
    }

    struct Prefix
    {
        std::string text;
        std::vector<Keystroke> keys;
        std::vector<double> searchOnly;
        int lines = 0;

        std::vector<double> column(double Keystroke::*field) const
        {
            std::vector<double> v;
            for (const Keystroke& k : keys) {
                v.push_back(k.*field);
            }
            return v;
        }
    };

    std::vector<Prefix> prefixes;
    for (const std::string& text : kTexts) {
        for (std::size_t n = 1; n <= text.size(); ++n) {
            prefixes.push_back({text.substr(0, n), {}, {}, 0});
        }
    }
    for (int r = 0; r < o.repeat; ++r) {
        std::size_t p = 0;
        for (const std::string& text : kTexts) {
            w.clearField();
            for (char c : text) {
                prefixes[p].keys.push_back(w.type(c));
                prefixes[p].lines = w.form->ListBoxGefunden->count();
                ++p;
            }
        }
    }
    failOnErrors();

    // The search alone, the same keystrokes on a second Searcher over the window's index.
    unsigned threads = 0;
    {
        dsl::Searcher twin(w.form->index());
        threads = twin.threads();
        twin.prepare();
        dsl::FoundList found;
        for (int r = 0; r < o.repeat + 1; ++r) {
            std::size_t p = 0;
            for (const std::string& text : kTexts) {
                twin.run("", found);
                for (std::size_t n = 1; n <= text.size(); ++n, ++p) {
                    start = Clock::now();
                    twin.run(text.substr(0, n), found);
                    const double ms = msBetween(start, Clock::now());
                    if (r > 0) {
                        prefixes[p].searchOnly.push_back(ms);
                    }
                }
            }
        }
    }

    const QSize list = w.form->ListBoxGefunden->viewport()->size();
    std::printf("\nkeystrokes: %d rounds, list viewport %d x %d, %u threads of search; medians "
                "in ms but max:\n",
                o.repeat,
                list.width(),
                list.height(),
                threads);
    std::printf("  %-10s %5s %8s %8s %8s %8s %8s %8s %8s\n",
                "prefix",
                "lines",
                "total",
                "max",
                "handled",
                "search",
                "to paint",
                "frame",
                "GUI cpu");
    std::vector<double> all;
    std::vector<double> first;
    for (const Prefix& p : prefixes) {
        const std::vector<double> total = p.column(&Keystroke::total);
        std::printf("  %-10s %5d %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n",
                    p.text.c_str(),
                    p.lines,
                    dsl::bench::median(total),
                    maxOf(total),
                    dsl::bench::median(p.column(&Keystroke::handled)),
                    dsl::bench::median(p.searchOnly),
                    dsl::bench::median(p.column(&Keystroke::toPaint)),
                    dsl::bench::median(p.column(&Keystroke::frame)),
                    dsl::bench::median(p.column(&Keystroke::cpu)));
        all.insert(all.end(), total.begin(), total.end());
        if (p.text.size() == 1) {
            first.insert(first.end(), total.begin(), total.end());
        }
    }
    const double budget = o.paths >= 1000000 ? 50.0 : 16.0;
    std::printf(
        "\n  first characters: median %.2f ms, max %.2f ms\n", dsl::bench::median(first), maxOf(first));
    std::printf("  all keystrokes:   median %.2f ms, max %.2f ms (budget %.0f ms)\n",
                dsl::bench::median(all),
                maxOf(all),
                budget);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const Clock::time_point mainEntered = Clock::now();
    dsl::ui::prepareProcess();
    QApplication app(argc, argv);
    dsl::ui::prepareApplication();
    // QApplication took the user's locale; the figures between parent and children, and for
    // pasting, keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    try {
        if (argc == 5 && std::strcmp(argv[1], "--startup-child") == 0) {
            const dsl::ui::IndexLoad mode = std::strcmp(argv[4], modeName(dsl::ui::IndexLoad::AtOnce)) == 0
                                                ? dsl::ui::IndexLoad::AtOnce
                                                : dsl::ui::IndexLoad::InBackground;
            return startupChild(argv[2], std::atoll(argv[3]), mode, mainEntered);
        }
        return benchmark(parseOptions(QApplication::arguments()));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "window_bench: %s\n", e.what());
        return 1;
    }
}
