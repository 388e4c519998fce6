// The session follows the library by itself: files created, removed or renamed come into (or
// leave) the index, a component INI file written is loaded again, and what changed while the
// program was closed is found by a walk after the start-up.

#include "index/walk.h"
#include "platform/error.h"
#include "session/library_session_detail.h"
#include "session/serial_worker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace dsl {

namespace {

// A moment after the last event, so that a folder copied in comes in one step; well within the
// two seconds a user waits for a new file.
constexpr auto kApplyDelay = std::chrono::milliseconds(200);
// filelist.txt is written at most this often: a large copy must not rewrite it per file.
constexpr auto kSaveEvery = std::chrono::seconds(10);
// New PDFs reach the full-text index this long after the last change.
constexpr int kFulltextDelayMs = 2000;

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

// Wakes the doorbell from its poll, to end it. An eventfd's counter never fills from one write.
void ringDoorbell(int wakeFd)
{
    const std::uint64_t one = 1;
    if (::write(wakeFd, &one, sizeof one) < 0) {
        // Nothing to do: a doorbell whose descriptor is gone has ended already.
    }
}

}  // namespace

LibrarySession::WatchState::~WatchState()
{
    // The doorbell ends before the descriptors it polls go (stopWatch has ended it already,
    // but for a session that ends without its close job).
    if (doorbell.joinable()) {
        {
            const std::lock_guard lock(mutex);
            quit = true;
        }
        readDone.notify_all();
        ringDoorbell(wakeFd);
        doorbell.join();
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
}

void LibrarySession::startWatch()
{
    const std::shared_ptr<const LibrarySnapshot> current = snapshot();
    auto state = std::make_unique<WatchState>();
    // Reads every folder of the tree.
    state->watch = std::make_unique<LibraryWatch>(current->index().AppDir, m_settings.interval);
    state->stamps.update(current->index().FileList, false);
    m_watch = std::move(state);
    m_watching.store(true);
    if (m_watch->watch->kind() == LibraryWatch::Kind::Inotify) {
        m_inotify.store(true);
        // Without a worker thread the reading would run on the doorbell's: the periodic walk
        // instead.
        m_watch->wakeFd = m_worker->runsInline() ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_watch->wakeFd >= 0) {
            try {
                m_watch->doorbell =
                    detail::startThread([this, fd = m_watch->watch->fd(), state = m_watch.get()] {
                        for (;;) {
                            std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {state->wakeFd, POLLIN, 0}}};
                            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                                return;
                            }
                            if ((fds[1].revents & POLLIN) != 0) {
                                return;
                            }
                            if ((fds[0].revents & POLLIN) == 0) {
                                continue;
                            }
                            std::unique_lock lock(state->mutex);
                            if (state->quit) {
                                return;
                            }
                            state->readPosted = true;
                            m_worker->post([this] {
                                readWatchEvents();
                            });
                            state->readDone.wait(lock, [state] {
                                return !state->readPosted || state->quit;
                            });
                            if (state->quit) {
                                return;
                            }
                        }
                    });
                return;
            } catch (const std::exception&) {
                // No thread to be had: the periodic walk below sees the changes instead.
            }
        }
        m_inotify.store(false);
    }
    m_worker->postAt(
        SerialWorker::Clock::now() + std::chrono::seconds(m_settings.interval),
        [this] {
            runQuietWalk(false);
        },
        "walk");
    if (!m_watch->watch->message().empty()) {
        m_watch->messageShown = true;
        SessionEvent event;
        event.kind = SessionEventKind::WatchMessage;
        event.text = m_watch->watch->message();
        tell(std::move(event));
    }
}

void LibrarySession::stopWatch(bool applyLast)
{
    if (!m_watch) {
        return;
    }
    if (applyLast) {
        if (m_watch->watch->kind() == LibraryWatch::Kind::Inotify) {
            m_watch->watch->readEvents();
        }
        applyPendingChanges();
        if (m_watch->listSavePending) {
            saveListNow();
        }
    }
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->quit = true;
    }
    m_watch->readDone.notify_all();
    if (m_watch->wakeFd >= 0) {
        ringDoorbell(m_watch->wakeFd);
    }
    if (m_watch->doorbell.joinable()) {
        m_watch->doorbell.join();
    }
    m_worker->cancel("apply");
    m_worker->cancel("walk");
    m_worker->cancel("save");
    m_watch.reset();
    m_watching.store(false);
    m_inotify.store(false);
}

void LibrarySession::readWatchEvents()
{
    if (!m_watch) {
        return;
    }
    LibraryWatch& watch = *m_watch->watch;
    watch.readEvents();
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->readPosted = false;
    }
    m_watch->readDone.notify_all();
    if (watch.libraryGone()) {
        SessionEvent event;
        event.kind = SessionEventKind::LibraryGone;
        event.text = watch.newPlace();
        // Nothing is written into a folder that is not there, nor where its name now leads.
        stopWatch(false);
        LibraryState state = m_state;
        state.folderMissing = true;
        setState(state);
        tell(std::move(event));
        return;
    }
    if (watch.kind() == LibraryWatch::Kind::Periodic && m_inotify.load()) {
        // The watch limit was reached by a folder that came: the periodic walk takes over.
        m_inotify.store(false);
        {
            std::lock_guard lock(m_watch->mutex);
            m_watch->quit = true;
        }
        m_watch->readDone.notify_all();
        ringDoorbell(m_watch->wakeFd);
        m_watch->doorbell.join();
        m_watch->stamps.update(snapshot()->index().FileList, false);
        m_worker->postAt(
            SerialWorker::Clock::now() + std::chrono::seconds(m_settings.interval),
            [this] {
                runQuietWalk(false);
            },
            "walk");
        if (!m_watch->messageShown) {
            m_watch->messageShown = true;
            SessionEvent event;
            event.kind = SessionEventKind::WatchMessage;
            event.text = watch.message();
            tell(std::move(event));
        }
    }
    m_worker->postAt(
        SerialWorker::Clock::now() + kApplyDelay,
        [this] {
            applyPendingChanges();
        },
        "apply");
}

void LibrarySession::applyPendingChanges()
{
    if (!m_watch) {
        return;
    }
    LibraryChanges changes = m_watch->watch->takeChanges();
    if (changes.walkNeeded) {
        // The kernel lost events: only a walk knows what changed.
        changes.walkNeeded = false;
        if (!m_closing.load()) {
            walkForChanges();
        }
    }
    gather(m_watch->pending, std::move(changes));
    if (m_watch->pending.empty()) {
        return;
    }
    SessionEvent event;
    event.kind = SessionEventKind::ChangesApplied;
    applyChanges(std::exchange(m_watch->pending, LibraryChanges{}), event);
    tell(std::move(event));
}

bool LibrarySession::applyChanges(const LibraryChanges& changes, SessionEvent& event)
{
    Draft d = draft();
    // Records that leave the index go with the copy; the snapshot shown keeps its own.
    std::vector<std::unique_ptr<TdbEintrag>> retired;
    IndexRowChanges rows;
    const std::uint64_t before = d.index->changeCount;
    bool listChanged = false;
    try {
        listChanged = applyLibraryChanges(*d.index, changes, retired, &rows);
    } catch (const std::exception& e) {
        event.error = userMessage(e);
        listChanged = d.index->changeCount != before;
    }
    if (d.index->changeCount == before) {
        return false;
    }
    d.searcher->libraryChanged(rows);
    publish(d);
    event.published = true;
    if (listChanged) {
        scheduleListSave();
        if (touchesPdf(changes)) {
            scheduleFulltext(kFulltextDelayMs);
        }
    }
    return true;
}

void LibrarySession::runQuietWalk(bool catchUp)
{
    if (!m_watch || m_closing.load()) {
        return;
    }
    const std::shared_ptr<const LibrarySnapshot> current = snapshot();
    PathList fresh;
    m_walkControl.stop.store(false);
    if (m_closing.load()) {
        return;
    }
    SessionEvent event;
    event.kind = catchUp ? SessionEventKind::CatchUpFinished : SessionEventKind::ChangesApplied;
    try {
        // Two readers for the periodic walk: quiet on a share, yet not one round trip at a time.
        scanDirWithReaders(
            current->index().AppDir, "*", fresh, catchUp ? defaultWalkReaders() : 2, &m_walkControl);
    } catch (const std::exception& e) {
        event.error = userMessage(e);
    }
    if (m_walkControl.stop.load() || !m_watch) {
        return;
    }
    if (event.error.empty()) {
        LibraryChanges changes = diffFileLists(current->index().FileList, fresh);
        changes.changedIni = m_watch->stamps.update(fresh, false);
        event.added = changes.added.size();
        event.removed = changes.removed.size();
        event.changedIni = changes.changedIni.size();
        gather(m_watch->pending, std::move(changes));
        applyChanges(std::exchange(m_watch->pending, LibraryChanges{}), event);
    }
    if (!m_inotify.load()) {
        m_worker->postAt(
            SerialWorker::Clock::now() + std::chrono::seconds(m_settings.interval),
            [this] {
                runQuietWalk(false);
            },
            "walk");
    }
    tell(std::move(event));
}

void LibrarySession::scheduleListSave()
{
    if (!m_watch) {
        return;
    }
    m_watch->listSavePending = true;
    const auto now = SerialWorker::Clock::now();
    const auto at = m_watch->lastListSave == SerialWorker::Clock::time_point{}
                        ? now
                        : std::max(now, m_watch->lastListSave + kSaveEvery);
    m_worker->postAt(
        at,
        [this] {
            saveListNow();
        },
        "save");
}

void LibrarySession::saveListNow()
{
    if (!m_watch || !m_watch->listSavePending) {
        return;
    }
    m_watch->listSavePending = false;
    if (!m_state.mayWrite()) {
        return;
    }
    m_watch->lastListSave = SerialWorker::Clock::now();
    const std::shared_ptr<const LibrarySnapshot> current = snapshot();
    // Under the folder's lock, keeping the component INI files another program added meanwhile.
    PathList list = current->index().FileList;
    try {
        saveRefreshedList(current->index(), list);
    } catch (const std::exception& e) {
        SessionEvent event;
        event.kind = SessionEventKind::ListSaved;
        event.error = userMessage(e);
        tell(std::move(event));
    }
}

}  // namespace dsl
