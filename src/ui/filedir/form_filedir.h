#pragma once

// The main window: the search field, the owner-drawn result list, the embedded browser, the
// pinout picture, the hint labels, the splitter and the window's geometry.

#include "index/library_index.h"
#include "platform/datetime.h"
#include "search/found_list.h"
#include "session/library_session.h"

#include <QStyle>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QKeyEvent;
class QPushButton;
class QShortcut;
class QTimer;

namespace dsl::ui {

class BrowserView;
struct FulltextLine;
class Panel;
class PinoutView;
class ResultList;
class Splitter;
class TFormDatenbankeintrag;

// How the window waits for its library session, at the start and at Refresh.
enum class IndexLoad {
    // Inside the constructor, the embedded browser with it: all there when it returns; Refresh
    // waits for its walk inside its click.
    AtOnce,
    // The window is usable at once and the index comes when the session has loaded it; the
    // browser once the window has been drawn and the index is there; during a Refresh the list
    // stays searchable on the old file list.
    InBackground,
};

class TFormFiledir : public QWidget
{
    Q_OBJECT

public:
    // Creates the window on the library in `appDir` (trailing separator optional) and runs
    // FormCreate: the index is loaded at once, an error shown in the error box. `now` gives the
    // date and time text of the statistics.
    explicit TFormFiledir(std::string appDir, NowText now = currentDateTimeText, QWidget* parent = nullptr);
    // With IndexLoad::InBackground the constructor returns at once: the session loads the index
    // (`now` is called on its worker), text typed meanwhile is searched when it is ready, the
    // buttons wait for it, and a start-up error is shown then, in the window that is up by
    // then. WebBrowser1 stays nullptr until the window has been painted once and the index is
    // loaded, or a result is opened.
    TFormFiledir(std::string appDir,
                 IndexLoad load,
                 NowText now = currentDateTimeText,
                 QWidget* parent = nullptr);
    ~TFormFiledir() override;

    // False while the index is loading behind the window.
    bool indexReady() const { return !m_loading; }

    // True once the walk after the start-up (what changed while the program was closed) has
    // been applied, or when none was due.
    bool caughtUp() const { return !m_loading && !m_catchUpPending; }

    // True while a background Refresh walks or saves.
    bool refreshRunning() const { return m_refreshing; }

    // True while the library is watched for changes ([Refresh] Auto=0 turns it off).
    bool watchingLibrary() const { return m_session->watching(); }

    // How the changes are seen: inotify (true), or the periodic walk (a share, the watch limit).
    bool watchesWithInotify() const { return m_session->watchesWithInotify(); }

    // Test seam: the periodic walk runs now (as its timer would).
    void runPeriodicWalkForTesting() { m_session->walkForChanges(); }

    // Test seam: runs on the session's worker before a Refresh walks (a test holds the walk
    // there). Set it before the Refresh is asked for.
    void setBeforeRefreshWalkForTesting(std::function<void()> hook) { m_beforeRefreshWalk = std::move(hook); }

    // The library session the window shows.
    LibrarySession& session() const { return *m_session; }

    // The index the result lines belong to: the snapshot the window searched last.
    const LibraryIndex& index() const { return m_shown->index(); }

    // The entry dialog that EditEntry fills and shows; created by the program after the window.
    void setEntryDialog(TFormDatenbankeintrag* dialog) { m_entryDialog = dialog; }

    // The background start makes it later: with the browser, or at the first edit if sooner.
    void setEntryDialogMaker(std::function<TFormDatenbankeintrag*()> make)
    {
        m_makeEntryDialog = std::move(make);
    }

    bool loadsInBackground() const { return m_background; }

    TFormDatenbankeintrag* entryDialog() const { return m_entryDialog; }

    // Components, by the names of the window's design (also their objectName).
    Panel* Panel1;
    QLineEdit* EditSuche;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* ButtonAlldatasheet;
    QPushButton* ButtonRefresh;
    QLabel* Label3;
    // Where the hint labels show while they are hidden: what the start-up found about the
    // library (missing, read-only, moved). Empty and hidden for an ordinary library.
    QLabel* LabelBibliothek;
    PinoutView* ImagePinout;
    Panel* PanelBrowse;
    ResultList* ListBoxGefunden;
    Splitter* Splitter1;
    BrowserView* WebBrowser1;
    QMenu* PopupMenu1;
    QAction* Verzeichnisffnen1;
    QAction* Datenbankeintrageditieren1;
    // Checked while the part-number ranking is on ([Search] Ranking=PartNumber).
    QAction* Teilenummernzuerst1;
    QTimer* Timer1;
    QTimer* TimerHinweis;
    // The full-text indexing's progress (two lines right of ButtonAlldatasheet), or its failure.
    QLabel* LabelVolltext;

    // The result lines; ListBoxGefunden holds the same lines in the same order. Their entry
    // references point into index().Entries, which the snapshot shown keeps.
    dsl::FoundList FoundList;
    // Timer ticks since the pointer last moved over the list; 100 means "no hint".
    std::int32_t HinweisTicks = 0;

    // Handlers, named after their component and event. Each runs behind the one error guard
    // when Qt calls it; tests may call them directly.
    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    void FormActivate(QObject* sender);
    void FormClose(QObject* sender);
    void EditSucheChange(QObject* sender);
    void ButtonRefreshClick(QObject* sender);
    void ButtonAlldatasheetClick(QObject* sender);
    void ListBoxGefundenMouseDown(
        QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void ListBoxGefundenMouseUp(
        QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void ListBoxGefundenMouseMove(QObject* sender, Qt::KeyboardModifiers modifiers, int x, int y);
    void ImagePinoutClick(QObject* sender);
    void Verzeichnisffnen1Click(QObject* sender);
    void Datenbankeintrageditieren1Click(QObject* sender);
    // Takes the ranking from Teilenummernzuerst1's check state, searches the text again and
    // writes the choice into the configuration.
    void Teilenummernzuerst1Click(QObject* sender);
    void Panel1MouseMove(QObject* sender, Qt::KeyboardModifiers modifiers, int x, int y);
    void WebBrowser1Enter(QObject* sender);
    void ListBoxGefundenExit(QObject* sender);
    void TimerHinweisTimer(QObject* sender);
    void Timer1Timer(QObject* sender);
    void Splitter1Moved(QObject* sender);
    // Draws line `lineIndex` (from 0) of `control` into `rect` with `painter` (the list's surface, its font
    // and the text colour already set).
    void ListBoxGefundenDrawItem(
        QListWidget* control, QPainter& painter, int lineIndex, const QRect& rect, QStyle::State state);

    // The context menu's automatic opening: switched by every right-click, on at start.
    bool popupAutoOpen() const { return m_popupAutoOpen; }

    // The list's width in pixels (0 when collapsed).
    int listWidth() const { return m_listWidth; }

    void setListWidth(int width);

    // The fourth source's lines, which follow the classic lines in FoundList (each FoundList
    // line holds the PDF's path, so it acts as a file line); empty until their query answers.
    const std::vector<FulltextLine>& fulltextLines() const { return m_fulltextLines; }

    // True once the full-text indexing was asked for (the window was shown, [FullText] Enabled
    // permitting), and while it works.
    bool fulltextStarted() const { return m_fulltextStarted; }

    bool fulltextIndexing() const { return m_session->fulltextRunning(); }

    // Full-text runs that have ended (or wait for their retry) since the window was made.
    int fulltextRunsEnded() const { return m_fulltextRunsEnded; }

    // Test seam: replaces the call of EditEntry (which shows the modal entry dialog) by `edit`.
    void setEditEntryForTesting(std::function<void(const FoundLine&)> edit)
    {
        m_editEntryForTesting = std::move(edit);
    }

signals:
    // The background load has ended, its error (if any) shown and the pending search run.
    void indexLoaded();
    // WebBrowser1 exists now.
    void browserCreated();
    // A background Refresh has ended, its list in place or its error shown.
    void refreshFinished();
    // Changes the watch saw are in the index and the list searched again.
    void libraryChangesApplied();
    // The library folder was renamed while the window ran, and the user wants it opened at
    // `folder`, its new place (the program's start opens it there).
    void openLibraryElsewhere(const QString& folder);
    // The periodic walk has ended (its changes applied, if any).
    void quietWalkFinished();
    // The walk after the start-up has ended, what changed while the program was closed applied.
    void catchUpFinished();
    // The full-text indexing has ended (failure: its message; empty when it ran through).
    void fulltextIndexingEnded(const QString& failure);
    // The full-text lines of the current text are in the list.
    void fulltextLinesShown();
    // An entry was saved (or its save refused) and the list searched again.
    void entrySaved();

private slots:
    // Handles the session's events that have come, in their order.
    void takeSessionEvents();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Handler = void (TFormFiledir::*)(QObject* sender);

    // Runs `handler` for `sender` with the event's arguments behind the error guard: an error it
    // raises is shown and ends only that handler. Returns false when an error was shown.
    template <typename... Params, typename... Args>
    bool guarded(void (TFormFiledir::*handler)(QObject*, Params...), QObject* sender, Args&&... args);
    // The FoundList line of the list's selected line; nullptr when no line is selected.
    const FoundLine* selectedFoundLine() const;

    void buildComponents();
    void startSession(IndexLoad load);
    // An event of the session, on this thread.
    void sessionEvent(SessionEvent event);
    // Waits for the session's jobs and handles their events now (IndexLoad::AtOnce).
    void waitForSession();

    // The part of FormCreate after the loading: the start-up's findings, the list's set-up, the
    // error (the loading's, or the problems it reported).
    void finishFormCreate(const SessionEvent& loaded);
    // The load has ended: finishFormCreate behind the error guard, then the search of what was
    // typed meanwhile.
    void finishLoading(const SessionEvent& loaded);
    void showProgress();
    void finishRefresh(const SessionEvent& finished);
    // Searches the current text again on the session's newest snapshot.
    void searchAgain();
    void scheduleBrowser();
    void ensureEntryDialog();
    void ensureBrowser();
    void connectHandlers();
    void setUpList();
    void layoutBody();
    void layoutPanelBrowse();
    void fillListFromFoundList();
    void clickAction(Qt::KeyboardModifiers modifiers, int x);
    void pinoutAction(const TdbEintrag& entry);
    void navigate(const std::string& path);
    void editEntry();
    // Saves the dialog's values through the session and waits for the answer, the window's
    // events going on meanwhile. Returns its EntrySaved event.
    SessionEvent saveEntryAndWait(const EntrySave& request);
    void runPickedCommand(QAction* picked);
    void openKeyboardMenu();
    bool listKeyDown(const QKeyEvent& event);
    bool searchKeyDown(const QKeyEvent& event);
    void typeIntoSearchField(const QKeyEvent& event);
    void restoreRefreshButton();
    // One message for what a walk left out (names with a line break, links leading out); empty
    // for nothing. throwWalkProblems throws it when there is one.
    static std::string walkProblemsMessage(std::size_t lineBreakNames,
                                           const std::vector<std::string>& outsideLinks);
    static void throwWalkProblems(std::size_t lineBreakNames, const std::vector<std::string>& outsideLinks);
    // The library folder itself was renamed, moved or removed: said at once; what needs it stops.
    void libraryWentAway(const std::string& newPlace);
    // The fourth source (form_filedir_fulltext.cpp).
    void startFulltextIndexing();
    void showFulltextHits(std::uint64_t ticket, const std::vector<FulltextHit>& hits);
    void showFulltextEnd(const QString& failure);
    // A message of the full text in the hint area: one line, cut to fit; the whole as tool tip.
    void showFulltextMessage(const QString& whole);
    const FulltextLine* fulltextLineAt(int lineIndex) const;
    void showLibraryState();
    // Where "Online suchen" writes its page: the library, or the user's cache folder when the
    // library may not be written.
    std::string onlinePagePath() const;

    bool mayWriteLibrary() const { return m_state.mayWrite(); }

    // This user may not write the library, or a write of the start failed: it wrote nothing more.
    bool readOnly() const { return !m_state.readOnlyMessage.empty(); }

    std::string m_appDir;  // the library folder as given
    NowText m_now;
    std::unique_ptr<LibrarySession> m_session;
    // The snapshot FoundList's lines point into; the session's newest once searched again.
    std::shared_ptr<const LibrarySnapshot> m_shown;
    LibraryState m_state;  // as the session said last
    std::vector<FulltextLine> m_fulltextLines;
    std::size_t m_classicLines = 0;      // FoundList lines of the three classic sources
    std::uint64_t m_fulltextTicket = 0;  // the full-text query of the current text
    bool m_fulltextStarted = false;
    int m_fulltextRunsEnded = 0;
    TFormDatenbankeintrag* m_entryDialog = nullptr;
    std::function<TFormDatenbankeintrag*()> m_makeEntryDialog;
    QShortcut* m_escapePinout = nullptr;  // enabled while ImagePinout is shown
    std::function<void(const FoundLine&)> m_editEntryForTesting;
    std::function<void()> m_beforeRefreshWalk;
    int m_listWidth = 400;
    bool m_popupAutoOpen = true;
    bool m_activated = false;
    bool m_wasShown = false;
    bool m_background = false;
    // What the window waits for from the session.
    bool m_loading = false;
    bool m_refreshing = false;
    bool m_searchPending = false;      // the text changed while loading
    bool m_catchUpPending = false;     // the session walks for changes made while closed
    bool m_fulltextAfterLoad = false;  // the full-text indexing waits for the index
    bool m_browserDeferred = false;
    bool m_browserScheduled = false;
    bool m_painted = false;  // the window has been drawn once
    QTimer* m_progressTimer = nullptr;
    // Events of the session not handled yet; filled on the session's threads.
    std::mutex m_eventsMutex;
    std::deque<SessionEvent> m_events;  // under m_eventsMutex
    // Answers of saves the window waits for, by ticket.
    std::map<std::uint64_t, SessionEvent> m_saveAnswers;
};

}  // namespace dsl::ui
