// The window follows the library by itself: files created, removed or renamed come into (or
// leave) the results, and a component INI file written is loaded again.

#include "index/config.h"
#include "index/library_watch.h"
#include "index/walk.h"
#include "platform/error.h"
#include "ui/common/error_box.h"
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

}  // namespace

bool TFormFiledir::watchesWithInotify() const
{
    return m_watch && m_watch->kind() == LibraryWatch::Kind::Inotify;
}

void TFormFiledir::startWatching()
{
    if (m_watch || !index.Config || m_folderMissing) {
        return;
    }
    if (index.Config->readInteger(config::kRefresh, config::kAuto, 1) == 0) {
        return;
    }
    std::int32_t interval =
        index.Config->readInteger(config::kRefresh, config::kInterval, config::kDefaultInterval);
    if (interval < 1) {
        interval = config::kDefaultInterval;
    }
    m_watch = std::make_unique<LibraryWatch>(index.AppDir, interval);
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
}

void TFormFiledir::watchEventsArrived()
{
    if (!m_watch) {
        return;
    }
    m_watch->readEvents();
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

void TFormFiledir::applyWatchedChanges()
{
    if (!m_watch) {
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

    // In one step on this thread; the search's tables follow index.touch() at the next run.
    std::vector<std::unique_ptr<TdbEintrag>> retired;
    std::exception_ptr failure;
    const std::uint64_t before = index.changeCount;
    bool listChanged = false;
    try {
        listChanged = applyLibraryChanges(index, changes, retired);
    } catch (...) {
        failure = std::current_exception();
        listChanged = index.changeCount != before;
    }
    if (listChanged) {
        scheduleListSave();
    }
    if (index.changeCount != before) {
        // The result lines may point at retired entries: they are replaced before those go.
        runGuarded(this, [this] {
            EditSucheChange(EditSuche);
        });
        retired.clear();
        if (listChanged && m_fulltext) {
            runGuarded(this, [this] {
                startFulltextIndexing();
            });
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
    if (!m_watch || m_quietWalking || m_loading || m_refreshing) {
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
    if (m_refreshing) {
        // The Refresh saves its walk, which holds these changes; look again after it.
        m_watchSave->start(kApplyDelayMs);
        return;
    }
    m_listSavePending = false;
    m_lastListSave = steadyMs();
    // Under the folder's lock, keeping the component INI files another window added meanwhile.
    PathList list = index.FileList;
    runGuarded(this, [this, &list] {
        saveRefreshedList(index, list);
    });
}

}  // namespace dsl::ui
