#pragma once

// The main window: the search field, the owner-drawn result list, the embedded browser, the
// pinout picture, the hint labels, the splitter and the window's geometry.

#include "index/library_index.h"
#include "platform/datetime.h"
#include "search/found_list.h"

#include <QStyle>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QKeyEvent;
class QPushButton;
class QShortcut;
class QTimer;

namespace dsl {
class Searcher;
}

namespace dsl::ui {

class BrowserView;
class Panel;
class PinoutView;
class ResultList;
class Splitter;
class TFormDatenbankeintrag;

class TFormFiledir : public QWidget
{
    Q_OBJECT

public:
    // Creates the window on the library in `appDir` (trailing separator optional) and runs
    // FormCreate: the index is loaded at once, an error shown in the error box. `now` gives the
    // date and time text of the statistics.
    explicit TFormFiledir(std::string appDir, NowText now = currentDateTimeText, QWidget* parent = nullptr);
    ~TFormFiledir() override;

    // The entry dialog that EditEntry fills and shows; created by the program after the window.
    void setEntryDialog(TFormDatenbankeintrag* dialog) { m_entryDialog = dialog; }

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
    QTimer* Timer1;
    QTimer* TimerHinweis;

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

    // Test seam: replaces the call of EditEntry (which shows the modal entry dialog) by `edit`.
    void setEditEntryForTesting(std::function<void(const FoundLine&)> edit)
    {
        m_editEntryForTesting = std::move(edit);
    }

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
    void ensureConfig();
    void showLibraryState();
    // Where "Online suchen" writes its page: the library, or the user's cache folder when the
    // library may not be written.
    std::string onlinePagePath() const;

    bool mayWriteLibrary() const { return !m_folderMissing && !m_readOnly; }

    std::string m_appDir;  // the library folder as given
    NowText m_now;
    std::unique_ptr<Searcher> m_searcher;
    TFormDatenbankeintrag* m_entryDialog = nullptr;
    QShortcut* m_escapePinout = nullptr;  // enabled while ImagePinout is shown
    std::function<void(const FoundLine&)> m_editEntryForTesting;
    int m_listWidth = 400;
    bool m_popupAutoOpen = true;
    bool m_activated = false;
    bool m_shown = false;
    // What the start-up found; valid once FormCreate has run.
    bool m_folderMissing = false;  // the library folder does not exist: nothing is written
    bool m_readOnly = false;       // this user may not write it: the start-up wrote nothing
    bool m_rewalked = false;       // filelist.txt named another folder's files: walked anew
};

}  // namespace dsl::ui
