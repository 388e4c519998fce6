// The window follows the library by itself: files created, removed or renamed come into (or
// leave) the results, and a component INI file written is loaded again.

#include "index/config.h"
#include "index/library_watch.h"
#include "index/walk.h"
#include "platform/error.h"
#include "search/search.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace dsl::ui {

namespace {

// A moment after the last event, so that a folder copied in comes in one step; well within the
// two seconds a user waits for a new file.
constexpr int kApplyDelayMs = 200;
// filelist.txt is written at most this often: a large copy must not rewrite it per file.
constexpr std::int64_t kSaveEveryMs = 10000;
// New PDFs reach the full-text index this long after the last change.
constexpr int kFulltextDelayMs = 2000;

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Appends what `from` holds to `to`.
void gather(LibraryChanges& to, LibraryChanges&& from)
{
    const auto append = [](std::vector<std::string>& a, std::vector<std::string>& b) {
        a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
    };
    append(to.added, from.added);
    append(to.removed, from.removed);
    append(to.removedFolders, from.removedFolders);
    append(to.changedIni, from.changedIni);
    to.walkNeeded = to.walkNeeded || from.walkNeeded;
}

bool endsWithPdf(const std::string& path)
{
    return path.size() >= 4 && (path[path.size() - 4] == '.') && (path[path.size() - 3] | 0x20) == 'p'
           && (path[path.size() - 2] | 0x20) == 'd' && (path[path.size() - 1] | 0x20) == 'f';
}

bool touchesPdf(const LibraryChanges& changes)
{
    return !changes.removedFolders.empty()
           || std::any_of(changes.added.begin(), changes.added.end(), endsWithPdf)
           || std::any_of(changes.removed.begin(), changes.removed.end(), endsWithPdf);
}

}  // namespace

bool TFormFiledir::watchingLibrary() const
{
    return m_watch && m_watchApply != nullptr;
}

bool TFormFiledir::watchesWithInotify() const
{
    return m_watch && m_watch->kind() == LibraryWatch::Kind::Inotify;
}

std::int32_t TFormFiledir::watchInterval() const
{
    const std::int32_t interval =
        index.Config->readInteger(config::kRefresh, config::kInterval, config::kDefaultInterval);
    // A week at most, so that the timer's milliseconds stay in range.
    constexpr std::int32_t kLongest = 7 * 24 * 3600;
    return interval < 1 ? config::kDefaultInterval : std::min(interval, kLongest);
}

void TFormFiledir::prepareWatch()
{
    if (m_watch || !index.Config || index.Config->readInteger(config::kRefresh, config::kAuto, 1) == 0) {
        return;
    }
    // Reads every folder of the tree: the background start does it on its worker.
    m_watch = std::make_unique<LibraryWatch>(index.AppDir, watchInterval());
}

void TFormFiledir::startWatching()
{
    if (m_watchApply != nullptr || m_folderMissing) {
        return;
    }
    prepareWatch();
    if (!m_watch) {
        return;
    }
    const std::int32_t interval = watchInterval();
    m_pendingChanges = std::make_unique<LibraryChanges>();
    m_quietChanges = std::make_unique<LibraryChanges>();
    m_iniStamps = std::make_unique<IniStamps>();

    m_watchApply = new QTimer(this);
    m_watchApply->setSingleShot(true);
    m_watchApply->setInterval(kApplyDelayMs);
    connect(m_watchApply, &QTimer::timeout, this, [this] {
        applyWatchedChanges();
    });
    m_watchSave = new QTimer(this);
    m_watchSave->setSingleShot(true);
    connect(m_watchSave, &QTimer::timeout, this, [this] {
        saveWatchedList();
    });
    m_watchFulltext = new QTimer(this);
    m_watchFulltext->setSingleShot(true);
    m_watchFulltext->setInterval(kFulltextDelayMs);
    connect(m_watchFulltext, &QTimer::timeout, this, [this] {
        runGuarded(this, [this] {
            startFulltextIndexing();
        });
    });
    m_quietWalkTimer = new QTimer(this);
    m_quietWalkTimer->setInterval(interval * 1000);
    connect(m_quietWalkTimer, &QTimer::timeout, this, [this] {
        startQuietWalk();
    });

    if (m_watch->kind() == LibraryWatch::Kind::Inotify) {
        m_watchNotifier = new QSocketNotifier(m_watch->fd(), QSocketNotifier::Read, this);
        connect(m_watchNotifier, &QSocketNotifier::activated, this, [this] {
            watchEventsArrived();
        });
        return;
    }
    m_iniStamps->update(index.FileList, false);
    m_quietWalkTimer->start();
    if (!m_watch->message().empty()) {
        m_watchMessageShown = true;
        // After the start-up's own messages.
        QTimer::singleShot(0, this, [this] {
            runGuarded(this, [this] {
                throw Error(m_watch->message());
            });
        });
    }
}

void TFormFiledir::stopWatching()
{
    waitForWatchedSave(false);
    if (m_quietWalking) {
        m_quietControl->stop.store(true);
        m_quietWalker.join();
        m_quietWalking = false;
    }
    if (m_watchNotifier != nullptr) {
        m_watchNotifier->setEnabled(false);
    }
    for (QTimer* timer : {m_watchApply, m_watchSave, m_quietWalkTimer}) {
        if (timer != nullptr) {
            timer->stop();
        }
    }
    m_watch.reset();
    for (QTimer*& timer : {std::ref(m_watchApply),
                           std::ref(m_watchSave),
                           std::ref(m_quietWalkTimer),
                           std::ref(m_watchFulltext)}) {
        delete timer;
        timer = nullptr;
    }
    delete m_watchNotifier;
    m_watchNotifier = nullptr;
}

void TFormFiledir::watchEventsArrived()
{
    if (!m_watch) {
        return;
    }
    m_watch->readEvents();
    if (m_watch->libraryGone()) {
        // The watch goes with the folder; not from inside its own notifier's signal.
        m_watchNotifier->setEnabled(false);
        QTimer::singleShot(0, this, [this, newPlace = m_watch->newPlace()] {
            libraryWentAway(newPlace);
        });
        return;
    }
    if (m_watch->kind() == LibraryWatch::Kind::Periodic && m_watchNotifier != nullptr) {
        // The watch limit was reached by a folder that came: the periodic walk takes over.
        m_watchNotifier->setEnabled(false);
        m_watchNotifier->deleteLater();
        m_watchNotifier = nullptr;
        m_iniStamps->update(index.FileList, false);
        m_quietWalkTimer->start();
        if (!m_watchMessageShown) {
            m_watchMessageShown = true;
            runGuarded(this, [this] {
                throw Error(m_watch->message());
            });
        }
    }
    if (!m_watchApply->isActive()) {
        m_watchApply->start();
    }
}

void TFormFiledir::libraryWentAway(const std::string& newPlace)
{
    if (m_folderMissing) {
        return;
    }
    stopWatching();
    // Nothing is written into a folder that is not there, nor where its name now leads.
    m_folderMissing = true;
    showLibraryState();
    const std::string folder = index.AppDir.substr(0, index.AppDir.size() - 1);
    if (!newPlace.empty()) {
        const std::string place = newPlace.substr(0, newPlace.size() - 1);
        if (askYesNo(this,
                     "Der Ordner der Bibliothek " + folder + " heißt jetzt " + place
                         + ". Die Bibliothek dort öffnen?")) {
            emit openLibraryElsewhere(pathToQt(newPlace));
            return;
        }
    }
    runGuarded(this, [&] {
        throw Error("Der Ordner der Bibliothek " + folder
                    + (newPlace.empty()
                           ? std::string(" ist nicht mehr da (umbenannt, verschoben oder gelöscht)")
                           : " heißt jetzt " + newPlace.substr(0, newPlace.size() - 1))
                    + ". Öffnen, Bearbeiten und Refresh gehen erst wieder, wenn die Bibliothek neu geöffnet "
                      "wird");
    });
}

void TFormFiledir::applyWatchedChanges()
{
    if (!watchingLibrary()) {
        return;
    }
    // The index is another's while it loads or a Refresh saves; a modal dialog (the entry
    // dialog, a message) may hold an entry. The changes wait.
    if (m_loading || m_refreshing || QApplication::activeModalWidget() != nullptr) {
        m_watchApply->start();
        return;
    }
    LibraryChanges changes = m_watch->takeChanges();
    if (changes.walkNeeded) {
        // The kernel lost events: only a walk knows what changed.
        startQuietWalk();
        changes.walkNeeded = false;
    }
    gather(*m_pendingChanges, std::move(changes));
    if (m_pendingChanges->empty()) {
        return;
    }
    changes = std::exchange(*m_pendingChanges, LibraryChanges{});

    // In one step on this thread; the search's tables follow the rows that changed.
    std::vector<std::unique_ptr<TdbEintrag>> retired;
    IndexRowChanges rows;
    std::exception_ptr failure;
    const std::uint64_t before = index.changeCount;
    bool listChanged = false;
    try {
        listChanged = applyLibraryChanges(index, changes, retired, &rows);
    } catch (...) {
        failure = std::current_exception();
        listChanged = index.changeCount != before;
    }
    if (listChanged) {
        scheduleListSave();
    }
    if (index.changeCount != before) {
        m_searcher->libraryChanged(rows);
        // The result lines may point at retired entries: they are replaced before those go.
        runGuarded(this, [this] {
            EditSucheChange(EditSuche);
        });
        retired.clear();
        if (listChanged && m_fulltext && touchesPdf(changes)) {
            // The full-text indexing goes through the whole list: after the list is painted,
            // once for a burst of changes.
            m_watchFulltext->start();
        }
    }
    emit libraryChangesApplied();
    if (failure) {
        runGuarded(this, [failure] {
            std::rethrow_exception(failure);
        });
    }
}

void TFormFiledir::startQuietWalk()
{
    if (!watchingLibrary() || m_quietWalking || m_loading || m_refreshing) {
        return;  // a Refresh walks anyway
    }
    m_quietControl = std::make_unique<WalkControl>();
    m_quietList = std::make_unique<PathList>();
    m_quietStamps = std::make_unique<IniStamps>(*m_iniStamps);
    // The list as it is now: the worker compares its walk with it.
    auto old = std::make_shared<PathList>(index.FileList);
    m_quietWalking = true;
    try {
        m_quietWalker = detail::startThread([this,
                                             appDir = index.AppDir,
                                             control = m_quietControl.get(),
                                             fresh = m_quietList.get(),
                                             stamps = m_quietStamps.get(),
                                             old] {
            // Two readers: quiet on a share, yet not one round trip at a time.
            scanDirWithReaders(appDir, "*", *fresh, 2, control);
            if (!control->stop.load()) {
                LibraryChanges changes = diffFileLists(*old, *fresh);
                changes.changedIni = stamps->update(*fresh, false);
                *m_quietChanges = std::move(changes);
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    finishQuietWalk();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had: the next tick tries again, Refresh always works.
        m_quietWalking = false;
    }
}

void TFormFiledir::finishQuietWalk()
{
    if (!m_quietWalking) {
        return;  // stopped by the close
    }
    m_quietWalker.join();
    m_quietWalking = false;
    *m_iniStamps = *m_quietStamps;
    gather(*m_pendingChanges, std::exchange(*m_quietChanges, LibraryChanges{}));
    applyWatchedChanges();
    emit quietWalkFinished();
}

void TFormFiledir::scheduleListSave()
{
    m_listSavePending = true;
    if (m_watchSave->isActive()) {
        return;
    }
    const std::int64_t wait = m_lastListSave == 0 ? 0 : m_lastListSave + kSaveEveryMs - steadyMs();
    m_watchSave->start(static_cast<int>(std::clamp<std::int64_t>(wait, 0, kSaveEveryMs)));
}

void TFormFiledir::saveWatchedList()
{
    if (!m_listSavePending || !mayWriteLibrary()) {
        m_listSavePending = false;
        return;
    }
    if (m_refreshing || m_saving) {
        // A Refresh saves its walk, which holds these changes; a save running is waited for.
        m_watchSave->start(kApplyDelayMs);
        return;
    }
    m_listSavePending = false;
    m_lastListSave = steadyMs();
    // A copy, so the window goes on with its list; under the folder's lock, keeping the
    // component INI files another window added meanwhile.
    auto list = std::make_shared<PathList>(index.FileList);
    m_saving = true;
    m_saveError = nullptr;
    try {
        m_saver = detail::startThread([this, list] {
            try {
                saveRefreshedList(index, *list);
            } catch (...) {
                m_saveError = std::current_exception();
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    finishWatchedSave();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had: the save runs here.
        m_saving = false;
        runGuarded(this, [this, &list] {
            saveRefreshedList(index, *list);
        });
    }
}

void TFormFiledir::finishWatchedSave()
{
    if (!m_saving) {
        return;  // the close has waited for it
    }
    m_saver.join();
    m_saving = false;
    if (const std::exception_ptr failure = std::exchange(m_saveError, nullptr)) {
        runGuarded(this, [failure] {
            std::rethrow_exception(failure);
        });
    }
}

void TFormFiledir::waitForWatchedSave(bool report)
{
    if (!m_saving) {
        return;
    }
    m_saver.join();
    m_saving = false;
    const std::exception_ptr failure = std::exchange(m_saveError, nullptr);
    if (failure && report) {
        runGuarded(this, [failure] {
            std::rethrow_exception(failure);
        });
    }
}

}  // namespace dsl::ui
