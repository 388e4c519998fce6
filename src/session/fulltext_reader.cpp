/*
 * Answers full-text queries on a thread of its own, so that asking never waits for a search. `ask`
 * leaves the text and its ticket in a single slot under the mutex, and `loop` takes them out,
 * searches and hands the hits to the sink on the reader's thread. A newer ticket makes the running
 * search obsolete, so a text can go unanswered.
 */
#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_query.h"
#include "index/walk.h"
#include "platform/fs.h"
#include "session/library_session_detail.h"

#include <exception>
#include <optional>
#include <utility>

namespace dsl {

LibrarySession::FulltextReader::FulltextReader(std::string dbPath, Sink sink)
    : m_dbPath(std::move(dbPath))
    , m_sink(std::move(sink))
{
    // Started last, since `loop` reads the path and the sink at once.
    m_thread = detail::startThread([this] {
        loop();
    });
}

LibrarySession::FulltextReader::~FulltextReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // Any change of the ticket makes the running search's stop test true; without it the join
    // would wait for the whole search.
    ++m_ticket;  // cancels a query that is running
    m_wake.notify_all();
    m_thread.join();
}

void LibrarySession::FulltextReader::ask(const std::string& text, std::uint64_t ticket)
{
    {
        std::lock_guard lock(m_mutex);
        // Overwrites a text not yet taken: with 5 running, asking 6 and then 7 stops 5 and answers
        // only 7.
        m_text = text;
        m_pending = true;
        m_ticket = ticket;
    }
    m_wake.notify_all();
}

void LibrarySession::FulltextReader::loop()
{
    std::unique_ptr<FulltextQuery> query;
    // Without a path each current question still gets an answer, with no hits.
    if (!m_dbPath.empty()) {
        query = std::make_unique<FulltextQuery>(m_dbPath);
    }
    std::string notice;  // the index's state as last reported
    for (;;) {
        std::string text;
        std::uint64_t mine = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_pending || m_quit;
            });
            if (m_quit) {
                return;
            }
            text = std::move(m_text);
            m_pending = false;
            mine = m_ticket.load();
        }
        SessionEvent answer;
        answer.kind = SessionEventKind::FulltextHits;
        answer.ticket = mine;
        if (query) {
            try {
                std::optional<std::vector<FulltextHit>> found =
                    query->search(text, kFulltextLines, [this, mine] {
                        return m_ticket.load() != mine;
                    });
                if (!found) {
                    continue;  // a newer text is waiting
                }
                answer.hits = std::move(*found);
                // A PDF removed since its text was indexed leaves at once, not at the next
                // update: its line would lead nowhere.
                std::erase_if(answer.hits, [](const FulltextHit& hit) {
                    return !isFile(hit.path);
                });
            } catch (const std::exception&) {
                // An index that cannot be read gives no lines; the update reports its errors.
                answer.hits.clear();
            }
            const std::string message = fulltextStateMessage(query->state());
            const std::string now = message.empty() ? std::string() : "Volltext: " + message;
            // Sent only on a change; an empty text says that the last message no longer holds.
            if (now != notice) {
                SessionEvent changed;
                changed.kind = SessionEventKind::FulltextNotice;
                changed.text = now;
                changed.previous = notice;
                m_sink(std::move(changed));
                notice = now;
            }
        }
        // The ticket may have moved on since the search ended, while the files were checked.
        if (m_ticket.load() != mine) {
            continue;
        }
        m_sink(std::move(answer));
    }
}

}  // namespace dsl
