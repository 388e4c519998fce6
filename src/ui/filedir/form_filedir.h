#pragma once

// The main window: the search field, the owner-drawn result list, the embedded browser, the
// pinout picture, the hint labels, the splitter and the window's geometry.

#include "index/library_index.h"
#include "index/startup_load.h"
#include "platform/datetime.h"
#include "search/found_list.h"

#include <QStyle>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QKeyEvent;
class QPushButton;
class QShortcut;
class QSocketNotifier;
class QTimer;

namespace dsl {
class IniStamps;
class LibraryWatch;
struct LibraryChanges;
class Searcher;
struct FulltextHit;
}  // namespace dsl

namespace dsl::ui {

class BrowserView;
class FulltextSource;
struct FulltextLine;
class Panel;
class PinoutView;
class ResultList;
class Splitter;
class TFormDatenbankeintrag;

// How the window gets its index, at the start and at Refresh.
enum class IndexLoad {
    // Inside the constructor, the embedded browser with it: all there when it returns; Refresh
    // walks inside its click.
    AtOnce,
    // On a worker thread while the window is already usable, the browser once the window has
    // been drawn and the index is there; Refresh walks on worker threads while the list stays
    // searchable on the old file list.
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
    // With IndexLoad::InBackground the constructor returns at once: the index loads on a worker
    // thread (`now` is called there), text typed meanwhile is searched when it is ready, the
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

    // True while a background Refresh walks or saves.
    bool refreshRunning() const { return m_refreshing; }

    // True while the library is watched for changes ([Refresh] Auto=0 turns it off).
    bool watchingLibrary() const;

    // How the changes are seen: inotify (true), or the periodic walk (a share, the watch limit).
    bool watchesWithInotify() const;

    // Test seam: the periodic walk runs now (as its timer would).
    void runPeriodicWalkForTesting() { startQuietWalk(); }

    // Test seam: runs on the Refresh worker before its walk (a test holds the walk there).
    void setBeforeRefreshWalkForTesting(std::function<void()> hook) { m_beforeRefreshWalk = std::move(hook); }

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
    // references point into index.Entries and do not own the records.
    dsl::FoundList FoundList;
    // AppDir, FilelistPath, FileList, FileNames, Entries, Config, ExcludePattern, ExcludeExpr,
    // PinoutCount, PdfCount: owned for the whole run.
    LibraryIndex index;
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

    // The background indexing and the full-text queries; null before the window was first
    // shown and when [FullText] Enabled=0.
    FulltextSource* fulltextSource() const { return m_fulltext.get(); }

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
    void startLoading();
    // The part of FormCreate after the loading: the start-up's findings, the list's set-up, the
    // error (rethrown from `failure`, or the problems the loading reported).
    void finishFormCreate(const StartupCounts& counts, std::exception_ptr failure);
    // The background load has ended: finishFormCreate behind the error guard (`report`: the
    // error box too), then the search of what was typed meanwhile.
    void finishLoading(bool report);
    void showLoadingProgress();
    void startRefresh();
    void showRefreshProgress();
    // The walk's end, on the GUI thread: the new list in place, or the error shown.
    void finishRefresh();
    // Closing: the walk stops, nothing more is saved, the list stays as it was.
    void stopRefresh();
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
    void ensureConfig();
    // The watch of the library (form_filedir_watch.cpp).
    // The watch without its notifier and timers: on the loader thread in the background start.
    void prepareWatch();
    std::int32_t watchInterval() const;
    void startWatching();
    void stopWatching();
    void watchEventsArrived();
    // The library folder itself was renamed, moved or removed: said at once; what needs it stops.
    void libraryWentAway(const std::string& newPlace);
    void applyWatchedChanges();
    void startQuietWalk();
    void finishQuietWalk();
    void scheduleListSave();
    void saveWatchedList();
    void finishWatchedSave();
    // Joins a save of the watch's list still running; `report`: its error in the error box.
    void waitForWatchedSave(bool report = true);
    // The fourth source (form_filedir_fulltext.cpp).
    void startFulltextIndexing();
    void showFulltextHits(std::uint64_t generation, const std::vector<FulltextHit>& hits);
    void showFulltextEnd(const QString& failure);
    // A message of the full text in the hint area: one line, cut to fit; the whole as tool tip.
    void showFulltextMessage(const QString& whole);
    const FulltextLine* fulltextLineAt(int lineIndex) const;
    void showLibraryState();
    // Where "Online suchen" writes its page: the library, or the user's cache folder when the
    // library may not be written.
    std::string onlinePagePath() const;

    bool mayWriteLibrary() const { return !m_folderMissing && !readOnly(); }

    // This user may not write the library, or a write of the start failed: it wrote nothing more.
    bool readOnly() const { return !m_readOnlyMessage.empty(); }

    std::string m_appDir;  // the library folder as given
    NowText m_now;
    std::unique_ptr<Searcher> m_searcher;
    std::unique_ptr<FulltextSource> m_fulltext;
    std::vector<FulltextLine> m_fulltextLines;
    std::size_t m_classicLines = 0;  // FoundList lines of the three classic sources
    TFormDatenbankeintrag* m_entryDialog = nullptr;
    std::function<TFormDatenbankeintrag*()> m_makeEntryDialog;
    QShortcut* m_escapePinout = nullptr;  // enabled while ImagePinout is shown
    std::function<void(const FoundLine&)> m_editEntryForTesting;
    int m_listWidth = 400;
    bool m_popupAutoOpen = true;
    bool m_activated = false;
    bool m_shown = false;
    // What the start-up found; valid once FormCreate has run.
    bool m_folderMissing = false;   // the library folder does not exist: nothing is written
    std::string m_readOnlyMessage;  // why the start loaded it read-only; empty when it did not
    bool m_rewalked = false;        // filelist.txt named another folder's files: walked anew
    // The background load: the index and m_searcher belong to m_loader while m_loading.
    bool m_loading = false;
    bool m_searchPending = false;      // the text changed while loading
    bool m_fulltextAfterLoad = false;  // the full-text indexing waits for the index
    bool m_browserDeferred = false;
    bool m_browserScheduled = false;
    bool m_painted = false;  // the window has been drawn once
    std::thread m_loader;
    StartupProgress m_progress;
    StartupCounts m_loadCounts;      // written by m_loader, read after its end is posted
    std::exception_ptr m_loadError;  // likewise
    QTimer* m_progressTimer = nullptr;
    // The background Refresh: m_refreshed and m_refreshError belong to m_refresher while
    // m_refreshing.
    bool m_background = false;
    bool m_refreshing = false;
    std::thread m_refresher;
    std::unique_ptr<WalkControl> m_refreshControl;
    std::unique_ptr<PathList> m_refreshed;
    std::exception_ptr m_refreshError;
    std::size_t m_refreshLineBreaks = 0;             // names the walk left out for a line break
    std::vector<std::string> m_refreshOutsideLinks;  // links the walk left out: they lead outside
    std::size_t m_refreshEstimate = 0;               // lines before the walk: what the count is measured by
    QTimer* m_refreshTimer = nullptr;
    std::function<void()> m_beforeRefreshWalk;
    // The watch: changes gathered by m_watch are applied by m_watchApply a moment after the
    // last event, so that a copied folder comes in one step.
    std::unique_ptr<LibraryWatch> m_watch;
    QSocketNotifier* m_watchNotifier = nullptr;
    QTimer* m_watchApply = nullptr;
    QTimer* m_quietWalkTimer = nullptr;
    std::unique_ptr<LibraryChanges> m_pendingChanges;
    std::unique_ptr<IniStamps> m_iniStamps;
    // The periodic walk: m_quietList and m_quietIniChanges belong to m_quietWalker while
    // m_quietWalking.
    bool m_quietWalking = false;
    std::thread m_quietWalker;
    std::unique_ptr<WalkControl> m_quietControl;
    std::unique_ptr<PathList> m_quietList;
    std::unique_ptr<IniStamps> m_quietStamps;
    std::unique_ptr<LibraryChanges> m_quietChanges;
    // filelist.txt is saved at most every kWatchSaveSeconds.
    QTimer* m_watchSave = nullptr;
    QTimer* m_watchFulltext = nullptr;
    // The save runs on m_saver; m_saveError belongs to it while m_saving.
    bool m_saving = false;
    std::thread m_saver;
    std::exception_ptr m_saveError;
    bool m_listSavePending = false;
    std::int64_t m_lastListSave = 0;  // steady clock, ms
    bool m_watchMessageShown = false;
};

}  // namespace dsl::ui
