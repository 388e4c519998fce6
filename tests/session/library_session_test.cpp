#include "session/library_session.h"

#include "index/config.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "support/path_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using dsl::EntrySave;
using dsl::LibrarySession;
using dsl::SessionEvent;
using dsl::SessionEventKind;
using dsl::SessionOptions;
using dsl::test::TempTree;
using namespace std::chrono_literals;

std::string fixedNow()
{
    return "05.01.2027 10:00:00";
}

// The events of a session, kept for the test that waits for them.
class Events
{
public:
    LibrarySession::Sink sink()
    {
        return [this](SessionEvent event) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
            m_wake.notify_all();
        };
    }

    // The first event of `kind` not taken yet; fails the test after a generous wait.
    SessionEvent take(SessionEventKind kind)
    {
        std::unique_lock lock(m_mutex);
        const auto found = [&] {
            return std::find_if(m_events.begin(), m_events.end(), [kind](const SessionEvent& e) {
                return e.kind == kind;
            });
        };
        if (!m_wake.wait_for(lock, 30s, [&] {
                return found() != m_events.end();
            })) {
            ADD_FAILURE() << "no event of kind " << static_cast<int>(kind);
            return {};
        }
        SessionEvent event = std::move(*found());
        m_events.erase(found());
        return event;
    }

    bool has(SessionEventKind kind)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_events.begin(), m_events.end(), [kind](const SessionEvent& e) {
            return e.kind == kind;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<SessionEvent> m_events;
};

SessionOptions options(bool follow = false)
{
    SessionOptions o;
    o.now = fixedNow;
    o.follow = follow;
    return o;
}

// A small library: one component INI file with an entry, its datasheet, and a PDF of a folder
// that has no INI file yet.
void writeLibrary(const TempTree& tree)
{
    tree.write("regler/regler_k.ini", "[LM317]\r\nDescr=Spannungsregler\r\nPDF=lm317.pdf\r\n");
    tree.write("regler/lm317.pdf", "%PDF-1.4\n");
    tree.write("timer/ne556.pdf", "%PDF-1.4\n");
}

// What the entry dialog asks for the line of `entry` (nullptr: a new entry for the file `path`)
// in `snapshot`, its description changed to `descr`.
EntrySave descriptionEdit(const dsl::LibrarySnapshot& snapshot,
                          dsl::TdbEintrag* entry,
                          const std::string& path,
                          const std::string& descr)
{
    EntrySave request;
    request.entry = entry;
    request.path = path;
    request.shown = dsl::valuesForLine(snapshot.index(), entry, path);
    request.values = request.shown;
    request.values.beschreibung = descr;
    return request;
}

std::vector<std::string> search(const dsl::LibrarySnapshot& snapshot, const std::string& text)
{
    dsl::FoundList found;
    snapshot.searcher().run(text, found);
    std::vector<std::string> lines;
    for (const dsl::FoundLine& line : found) {
        lines.push_back(line.text);
    }
    return lines;
}

TEST(LibrarySession, ASavedEntryIsInTheNewSnapshotAndTheOldOneStaysAsItWas)
{
    TempTree tree;
    writeLibrary(tree);
    Events events;
    LibrarySession session(tree.root(), options(), events.sink());
    session.load();
    ASSERT_EQ(events.take(SessionEventKind::Loaded).error, "");
    const auto before = session.snapshot();
    dsl::FoundList found;
    before->searcher().run("lm317", found);
    ASSERT_FALSE(found.empty());
    ASSERT_NE(found.front().entry, nullptr);

    const std::uint64_t ticket = session.saveEntry(
        descriptionEdit(*before, found.front().entry, found.front().text, "Einstellbarer Regler"));
    const SessionEvent saved = events.take(SessionEventKind::EntrySaved);
    EXPECT_EQ(saved.ticket, ticket);
    EXPECT_EQ(saved.error, "");
    EXPECT_TRUE(saved.published);

    EXPECT_EQ(search(*before, "lm317").front(), "LM317 : Spannungsregler");
    const auto after = session.snapshot();
    EXPECT_GT(after->number(), before->number());
    EXPECT_EQ(search(*after, "lm317").front(), "LM317 : Einstellbarer Regler");
    EXPECT_NE(dsl::test::readFile(tree.path("regler/regler_k.ini")).find("Descr=Einstellbarer Regler"),
              std::string::npos);
}

// Fault seen: an entry added while a background Refresh saved filelist.txt was missing from the
// list, and after a restart from the results: the Refresh's save and the entry's addition ran
// on two threads, and the save wrote the walk it had made before the entry came.
TEST(LibrarySession, AnEntryAddedDuringARefreshIsInTheListItSaves)
{
    TempTree tree;
    writeLibrary(tree);
    Events events;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SessionOptions o = options();
    o.beforeRefreshWalk = [released] {
        released.wait();
    };
    {
        LibrarySession session(tree.root(), o, events.sink());
        session.load();
        ASSERT_EQ(events.take(SessionEventKind::Loaded).error, "");
        const auto shown = session.snapshot();
        session.refresh();
        // The Refresh walks; the entry for the PDF of the folder without an INI file is asked
        // for meanwhile.
        session.saveEntry(
            descriptionEdit(*shown, nullptr, tree.path("timer/ne556.pdf"), "Doppelter Zeitgeber"));
        std::this_thread::sleep_for(50ms);
        release.set_value();
        EXPECT_EQ(events.take(SessionEventKind::RefreshFinished).error, "");
        EXPECT_EQ(events.take(SessionEventKind::EntrySaved).error, "");
    }
    const std::string list = dsl::test::readFile(tree.path("filelist.txt"));
    EXPECT_NE(list.find(tree.path("timer/datenblatt_k.ini") + "\r\n"), std::string::npos) << list;

    // The next start shows it.
    Events again;
    LibrarySession next(tree.root(), options(), again.sink());
    next.load();
    ASSERT_EQ(again.take(SessionEventKind::Loaded).error, "");
    EXPECT_EQ(search(*next.snapshot(), "ne556").front(), "ne556 : Doppelter Zeitgeber");
}

// Fault seen: PDFs added to the library while the program was closed were neither listed nor
// indexed until a Refresh.
TEST(LibrarySession, WhatChangedWhileClosedIsFoundAfterTheStart)
{
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "[Refresh] Auto=1" : "[Refresh] Auto=0");
        TempTree tree;
        writeLibrary(tree);
        if (!follow) {
            tree.write("datasheet_config.ini", "[Refresh]\r\nAuto=0\r\n");
        }
        {
            Events first;
            LibrarySession session(tree.root(), options(), first.sink());
            session.load();
            ASSERT_EQ(first.take(SessionEventKind::Loaded).error, "");
        }
        tree.write("neu/opa2134.pdf", "%PDF-1.4\n");
        ASSERT_EQ(std::remove(tree.path("timer/ne556.pdf").c_str()), 0);

        Events events;
        LibrarySession session(tree.root(), options(true), events.sink());
        session.load();
        const SessionEvent loaded = events.take(SessionEventKind::Loaded);
        ASSERT_EQ(loaded.error, "");
        EXPECT_EQ(loaded.walkFollows, follow);
        if (follow) {
            const SessionEvent caught = events.take(SessionEventKind::CatchUpFinished);
            EXPECT_EQ(caught.error, "");
            // opa2134.pdf, and filelist.txt itself: the first start walked before it wrote it.
            EXPECT_EQ(caught.added, 2U);
            EXPECT_EQ(caught.removed, 1U);
            EXPECT_TRUE(caught.published);
        }
        session.waitForJobs();
        const std::vector<std::string> lines = dsl::test::pathLines(session.snapshot()->index().FileList);
        const auto listed = [&lines](const std::string& path) {
            return std::find(lines.begin(), lines.end(), path) != lines.end();
        };
        EXPECT_EQ(listed(tree.path("neu/opa2134.pdf")), follow);
        EXPECT_EQ(listed(tree.path("timer/ne556.pdf")), !follow);
        EXPECT_FALSE(events.has(SessionEventKind::CatchUpFinished));
    }
}

// Fault seen (ThreadSanitizer): "Teilenummern zuerst" picked while the index loaded wrote the
// searcher's ranking on the GUI thread while the loading thread read it.
TEST(LibrarySession, TheRankingPickedWhileTheLibraryLoadsComesAfterTheLoadAndIsKept)
{
    TempTree tree;
    writeLibrary(tree);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SessionOptions o = options();
    o.now = [released] {
        released.wait();
        return fixedNow();
    };
    Events events;
    LibrarySession session(tree.root(), o, events.sink());
    session.load();
    session.setRanking(dsl::Ranking::PartNumber);
    std::this_thread::sleep_for(20ms);
    release.set_value();
    ASSERT_EQ(events.take(SessionEventKind::Loaded).error, "");
    const SessionEvent written = events.take(SessionEventKind::ConfigWritten);
    EXPECT_EQ(written.error, "");
    EXPECT_TRUE(written.published);
    EXPECT_EQ(session.settings().ranking, dsl::Ranking::PartNumber);
    EXPECT_EQ(session.snapshot()->searcher().ranking(), dsl::Ranking::PartNumber);
    const dsl::IniProfile config(tree.path(dsl::config::kFileName));
    EXPECT_EQ(config.readString(dsl::config::kSearch, dsl::config::kRanking, ""), "PartNumber");
}

TEST(LibrarySession, AnEntryWhoseFileWentMeanwhileIsNotSavedAndSaysSo)
{
    TempTree tree;
    writeLibrary(tree);
    Events events;
    LibrarySession session(tree.root(), options(true), events.sink());
    session.load();
    ASSERT_EQ(events.take(SessionEventKind::Loaded).error, "");
    const auto shown = session.snapshot();
    dsl::FoundList found;
    shown->searcher().run("lm317", found);
    ASSERT_NE(found.front().entry, nullptr);
    const EntrySave request = descriptionEdit(*shown, found.front().entry, found.front().text, "neu");
    // The INI file goes while the entry is edited: the changes seen take its entry away.
    ASSERT_EQ(std::remove(tree.path("regler/regler_k.ini").c_str()), 0);
    session.walkForChanges();
    session.saveEntry(request);
    EXPECT_EQ(events.take(SessionEventKind::ChangesApplied).error, "");
    EXPECT_EQ(events.take(SessionEventKind::EntrySaved).error,
              "Den Eintrag \"LM317\" in " + tree.path("regler/regler_k.ini")
                  + " gibt es nicht mehr (die Datei wurde inzwischen geändert oder entfernt); er wurde nicht "
                    "gespeichert");
    EXPECT_FALSE(dsl::isFile(tree.path("regler/regler_k.ini")));
}

}  // namespace
