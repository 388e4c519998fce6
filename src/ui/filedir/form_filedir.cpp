#include "ui/filedir/form_filedir.h"

#include "index/config.h"
#include "index/library_choice.h"
#include "index/online_page.h"
#include "index/startup_load.h"
#include "index/walk.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/text.h"
#include "search/ranking.h"
#include "search/search.h"
#include "ui/DatenbankEintrag/edit_entry_flow.h"
#include "ui/common/browser.h"
#include "ui/common/error_box.h"
#include "ui/common/picture.h"
#include "ui/common/qt_text.h"
#include "ui/common/window_font.h"
#include "ui/filedir/file_manager.h"
#include "ui/filedir/fulltext_lines.h"
#include "ui/filedir/menu_icons.h"
#include "ui/filedir/panel.h"
#include "ui/filedir/pinout_view.h"
#include "ui/filedir/result_delegate.h"
#include "ui/filedir/result_list.h"
#include "ui/filedir/splitter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace dsl::ui {

namespace {

// The window and its top panel, in pixels.
constexpr int kDesignedWidth = 867;
constexpr int kDesignedHeight = 714;
constexpr int kPanel1Height = 41;
// x below this is the grey strip with the blue field (19 pixels) and the column right of it.
constexpr int kStripClickWidth = 20;
constexpr int kStripWidth = 19;
// Between a line's text and the list's right edge.
constexpr int kTextMargin = 4;
// A Pinout value longer than this names a picture (shorter ones are placeholders such as "-").
constexpr std::size_t kMinPinoutLength = 3;
// HinweisTicks on which the hint labels show: from 1.5-2 s to 17-17.5 s after the last
// pointer movement over the list, at 500 ms a tick.
constexpr std::int32_t kHintFirstTick = 4;
constexpr std::int32_t kHintLastTick = 34;
constexpr std::int32_t kNoHint = 100;
// LabelBibliothek: the hint labels' place, from Label1's left to the first button, two lines.
constexpr int kStateLeft = 192;
constexpr int kStateTop = 4;
constexpr int kStateWidth = 220;
constexpr int kStateHeight = 34;
// The full-text progress: between "Online suchen" (ends at 537) and "Refresh" (starts at 714).
constexpr int kVolltextLeft = 545;
constexpr int kVolltextWidth = 165;

// From the first paint with the index loaded to the browser's creation.
constexpr int kBrowserDelayMs = 300;

const QColor kSelectedColour(255, 0, 0);
const QColor kOddLineColour(224, 255, 224);
const QColor kEvenLineColour(255, 255, 255);
const QColor kStripColour(224, 224, 224);
const QColor kPinoutFieldColour(96, 96, 255);
const QColor kPinoutBackground(208, 224, 255);

// The search field: its whole text is selected whenever it gets the focus other than by a
// click, so that typing replaces it. Coming back from another window or a menu keeps the
// selection as it was.
class SearchEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // A key pressed in the field; returns true when the window took it.
    std::function<bool(const QKeyEvent&)> onKeyDown;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (onKeyDown && onKeyDown(*event)) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        switch (event->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            break;
        default:
            selectAll();
        }
    }
};

// The number of characters of `found`'s displayed text that are its designation and " : ", or
// -1 for a file line. The text is shown by one decoding as a whole: Windows-1252 gives one
// character a byte.
qsizetype designationLength(const FoundLine* found)
{
    if (found == nullptr || found->entry == nullptr) {
        return -1;
    }
    const std::string head = found->entry->Bauteil() + " : ";
    if (found->text.compare(0, head.size(), head) != 0) {
        return -1;
    }
    return isValidUtf8(found->text) ? toQt(head).size() : static_cast<qsizetype>(head.size());
}

}  // namespace

template <typename... Params, typename... Args>
bool TFormFiledir::guarded(void (TFormFiledir::*handler)(QObject*, Params...),
                           QObject* sender,
                           Args&&... args)
{
    return runGuarded(this, [&] {
        (this->*handler)(sender, std::forward<Args>(args)...);
    });
}

TFormFiledir::TFormFiledir(std::string appDir, NowText now, QWidget* parent)
    : TFormFiledir(std::move(appDir), IndexLoad::AtOnce, std::move(now), parent)
{}

TFormFiledir::TFormFiledir(std::string appDir, IndexLoad load, NowText now, QWidget* parent)
    : QWidget(parent)
    , m_appDir(std::move(appDir))
    , m_now(std::move(now))
    , m_background(load == IndexLoad::InBackground)
    , m_browserDeferred(load == IndexLoad::InBackground)
{
    setObjectName(QStringLiteral("FormFiledir"));
    setWindowTitle(QStringLiteral("Kavon Zedazuriri Datenbank"));
    setFont(windowFont());
    resize(kDesignedWidth, kDesignedHeight);
    buildComponents();
    connectHandlers();
    if (load == IndexLoad::InBackground) {
        // The browser's view is drawn by OpenGL; a window shown without such a child is made
        // anew by Qt when the first one comes, and loses its activation and the focus of the
        // field being typed in. A hidden OpenGL widget (it never makes a context) has the
        // window made for OpenGL from the start.
        auto* openGlWindow = new QOpenGLWidget(this);
        openGlWindow->setObjectName(QStringLiteral("OpenGlWindow"));
        openGlWindow->hide();
    }
    startSession(load);
}

TFormFiledir::~TFormFiledir()
{
    // The session's threads end before the window they tell goes.
    m_session->close();
}

void TFormFiledir::startSession(IndexLoad load)
{
    SessionOptions options;
    options.now = m_now;
    options.follow = true;
    options.fulltext = true;
    options.beforeRefreshWalk = [this] {
        if (m_beforeRefreshWalk) {
            m_beforeRefreshWalk();
        }
    };
    // The events come on the session's threads: they wait in a queue of the window's (under its
    // own mutex, so that the hand-over is ordered by a lock that every checker sees) and a queued
    // call takes them on this thread.
    m_session = std::make_unique<LibrarySession>(m_appDir, std::move(options), [this](SessionEvent event) {
        {
            const std::lock_guard lock(m_eventsMutex);
            m_events.push_back(std::move(event));
        }
        // By name, not by a functor: what crosses the threads is Qt's own call event.
        QMetaObject::invokeMethod(this, "takeSessionEvents", Qt::QueuedConnection);
    });
    m_shown = m_session->snapshot();
    m_loading = true;
    // No hint over a list that is still empty; an error at the end starts the count afresh.
    HinweisTicks = kNoHint;
    // Both act on the index: they wait for it.
    ButtonRefresh->setEnabled(false);
    ButtonAlldatasheet->setEnabled(false);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        showProgress();
    });
    if (load == IndexLoad::AtOnce) {
        guarded(&TFormFiledir::FormCreate, this);
    } else {
        m_session->load();
        m_progressTimer->start();
        // A session without a thread of its own has loaded already.
        takeSessionEvents();
    }
}

void TFormFiledir::waitForSession()
{
    m_session->waitForJobs();
    takeSessionEvents();
}

void TFormFiledir::takeSessionEvents()
{
    // One at a time: a handler may wait for the session and take the next ones itself.
    for (;;) {
        SessionEvent event;
        {
            const std::lock_guard lock(m_eventsMutex);
            if (m_events.empty()) {
                return;
            }
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        sessionEvent(std::move(event));
    }
}

void TFormFiledir::sessionEvent(SessionEvent event)
{
    m_state = m_session->state();
    switch (event.kind) {
    case SessionEventKind::Loaded:
        m_catchUpPending = event.walkFollows;
        finishLoading(event);
        return;
    case SessionEventKind::RefreshFinished:
        runGuarded(this, [&] {
            finishRefresh(event);
        });
        return;
    case SessionEventKind::ChangesApplied:
    case SessionEventKind::CatchUpFinished:
        if (event.published) {
            searchAgain();
        }
        if (event.kind == SessionEventKind::CatchUpFinished && (event.added + event.removed) > 0) {
            // One short hint of what changed while the program was closed.
            const QLocale german(QLocale::German, QLocale::Germany);
            showFulltextMessage(QStringLiteral("Seit dem letzten Start: %1 neu, %2 entfernt")
                                    .arg(german.toString(static_cast<qulonglong>(event.added)),
                                         german.toString(static_cast<qulonglong>(event.removed))));
        }
        emit libraryChangesApplied();
        if (event.kind == SessionEventKind::CatchUpFinished) {
            m_catchUpPending = false;
            emit catchUpFinished();
        } else {
            emit quietWalkFinished();
        }
        if (!event.error.empty()) {
            runGuarded(this, [&] {
                throw Error(event.error);
            });
        }
        return;
    case SessionEventKind::EntrySaved:
        m_saveAnswers[event.ticket] = event;
        if (event.published) {
            searchAgain();
        }
        emit entrySaved();
        return;
    case SessionEventKind::ConfigWritten:
    case SessionEventKind::ListSaved:
        if (event.published) {
            searchAgain();
        }
        if (!event.error.empty()) {
            runGuarded(this, [&] {
                throw Error(event.error);
            });
        }
        return;
    case SessionEventKind::WatchMessage:
        runGuarded(this, [&] {
            throw Error(event.text);
        });
        return;
    case SessionEventKind::LibraryGone:
        libraryWentAway(event.text);
        return;
    case SessionEventKind::FulltextProgress:
        LabelVolltext->setText(toQt(event.text));
        LabelVolltext->show();
        return;
    case SessionEventKind::FulltextEnded:
        ++m_fulltextRunsEnded;
        showFulltextEnd(toQt(event.error));
        // The full-text lines of the current text as the index holds them now.
        if (event.error.empty() && m_fulltextStarted && m_fulltextLines.empty()) {
            searchAgain();
        }
        emit fulltextIndexingEnded(toQt(event.error));
        return;
    case SessionEventKind::FulltextNotice: {
        // A damaged index is told where the progress goes; its notice goes once it is sound.
        const QString text = toQt(event.text);
        if (!text.isEmpty()) {
            showFulltextMessage(text);
        } else if (!event.previous.empty() && LabelVolltext->toolTip() == toQt(event.previous)) {
            LabelVolltext->hide();
        }
        return;
    }
    case SessionEventKind::FulltextHits:
        showFulltextHits(event.ticket, event.hits);
        return;
    }
}

// A large library takes a while: the hint area says so, with what has been read so far; the
// Refresh button says how far its walk is, measured by the old list.
void TFormFiledir::showProgress()
{
    const SessionProgress& progress = m_session->progress();
    if (m_refreshing) {
        const std::size_t estimate = progress.refreshEstimate.load(std::memory_order_relaxed);
        if (estimate > 0 && progress.refreshing.load()) {
            const std::size_t files = progress.refresh.files.load(std::memory_order_relaxed);
            const std::size_t percent = std::min<std::size_t>(99, files * 100 / estimate);
            ButtonRefresh->setText(QStringLiteral("Geduld... %1 %").arg(percent));
        }
    }
    if (!m_loading) {
        return;
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    QString text = QStringLiteral("Lade Bibliothek …");
    const std::size_t files = progress.load.files.load(std::memory_order_relaxed);
    const std::size_t walked = progress.load.walk.files.load(std::memory_order_relaxed);
    if (files == 0 && walked > 0) {
        // A first start walks the tree before it has a list.
        text += QStringLiteral("\n%1 Dateien gefunden").arg(german.toString(static_cast<qulonglong>(walked)));
    } else if (files > 0) {
        text += QStringLiteral("\n%1 Dateien, %2 Einträge")
                    .arg(german.toString(static_cast<qulonglong>(files)),
                         german.toString(
                             static_cast<qulonglong>(progress.load.entries.load(std::memory_order_relaxed))));
    }
    LabelBibliothek->setText(text);
    LabelBibliothek->setToolTip(QString());
    LabelBibliothek->setVisible(!Label1->isVisible());
}

void TFormFiledir::finishLoading(const SessionEvent& loaded)
{
    if (!m_loading) {
        return;
    }
    m_loading = false;
    if (!m_refreshing) {
        m_progressTimer->stop();
    }
    LabelBibliothek->clear();
    LabelBibliothek->hide();
    ButtonAlldatasheet->setEnabled(true);
    restoreRefreshButton();
    m_shown = m_session->snapshot();
    runGuarded(this, [&] {
        finishFormCreate(loaded);
    });
    if (m_searchPending) {
        m_searchPending = false;
        guarded(&TFormFiledir::EditSucheChange, EditSuche);
    }
    if (m_fulltextAfterLoad) {
        m_fulltextAfterLoad = false;
        runGuarded(this, [this] {
            startFulltextIndexing();
        });
    }
    emit indexLoaded();
    scheduleBrowser();
}

void TFormFiledir::buildComponents()
{
    Panel1 = new Panel(QStringLiteral(" "), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMouseTracking(true);

    EditSuche = new SearchEdit(QStringLiteral("Bezeichnung"), Panel1);
    EditSuche->setObjectName(QStringLiteral("EditSuche"));
    // A pasted text longer than this is cut: no keystroke may cost more than an ordinary one.
    EditSuche->setMaxLength(static_cast<int>(kMaxSearchTextLength));
    EditSuche->setGeometry(8, 5, 121, 21);
    EditSuche->setFixedHeight(21);

    Label1 = new QLabel(QStringLiteral("Strg + Mauslinks für Anschlussbild"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(192, 8);
    Label1->adjustSize();
    Label1->hide();

    Label2 = new QLabel(QStringLiteral("Alt + Mauslinks zum bearbeiten"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(192, 24);
    Label2->adjustSize();
    Label2->hide();

    ButtonAlldatasheet = new QPushButton(QStringLiteral("Online suchen"), Panel1);
    ButtonAlldatasheet->setObjectName(QStringLiteral("ButtonAlldatasheet"));
    ButtonAlldatasheet->setGeometry(416, 11, 121, 25);
    ButtonAlldatasheet->setToolTip(QStringLiteral("Suchbegriff online bei Alldatasheet suchen"));

    ButtonRefresh = new QPushButton(QStringLiteral("Refresh"), Panel1);
    ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
    ButtonRefresh->setGeometry(714, 11, 89, 25);
    ButtonRefresh->setToolTip(QStringLiteral("Dateibaum durchsuchen und Filelist.txt neu anlegen"));

    LabelBibliothek = new QLabel(Panel1);
    LabelBibliothek->setObjectName(QStringLiteral("LabelBibliothek"));
    LabelBibliothek->setGeometry(kStateLeft, kStateTop, kStateWidth, kStateHeight);
    LabelBibliothek->setWordWrap(true);
    LabelBibliothek->hide();

    // Right of "Online suchen": the hint area holds the hints and the library's state.
    LabelVolltext = new QLabel(Panel1);
    LabelVolltext->setObjectName(QStringLiteral("LabelVolltext"));
    LabelVolltext->setGeometry(kVolltextLeft, kStateTop, kVolltextWidth, kStateHeight);
    LabelVolltext->setWordWrap(true);
    LabelVolltext->hide();

    Label3 = new QLabel(QStringLiteral("V1.4"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(816, 16);
    Label3->adjustSize();

    // Created before PanelBrowse, so PanelBrowse lies over it while both are visible.
    ImagePinout = new PinoutView(this);
    ImagePinout->setObjectName(QStringLiteral("ImagePinout"));

    PanelBrowse = new Panel(QStringLiteral(" D I R E V"), this);
    PanelBrowse->setObjectName(QStringLiteral("PanelBrowse"));

    ListBoxGefunden = new ResultList(PanelBrowse);
    ListBoxGefunden->setObjectName(QStringLiteral("ListBoxGefunden"));
    ListBoxGefunden->setToolTip(QStringLiteral("Blaues Feld für Pinout, Rechtsklick für Menü"));

    Splitter1 = new Splitter(PanelBrowse);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));

    // Qt WebEngine's start is the slowest part of a window; in the background start it waits
    // for the first paint.
    WebBrowser1 = nullptr;
    if (!m_browserDeferred) {
        ensureBrowser();
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Verzeichnisffnen1 = PopupMenu1->addAction(openFolderIcon(), QStringLiteral("Verzeichnis öffnen"));
    Verzeichnisffnen1->setObjectName(QStringLiteral("Verzeichnisffnen1"));
    Datenbankeintrageditieren1 =
        PopupMenu1->addAction(editEntryIcon(), QStringLiteral("Datenbankeintrag editieren"));
    Datenbankeintrageditieren1->setObjectName(QStringLiteral("Datenbankeintrageditieren1"));
    Teilenummernzuerst1 = PopupMenu1->addAction(QStringLiteral("Teilenummern zuerst"));
    Teilenummernzuerst1->setObjectName(QStringLiteral("Teilenummernzuerst1"));
    Teilenummernzuerst1->setCheckable(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60);
    Timer1->setSingleShot(true);

    TimerHinweis = new QTimer(this);
    TimerHinweis->setObjectName(QStringLiteral("TimerHinweis"));
    TimerHinweis->setInterval(500);
    TimerHinweis->start();

    setTabOrder(EditSuche, ButtonAlldatasheet);
    setTabOrder(ButtonAlldatasheet, ButtonRefresh);
    setTabOrder(ButtonRefresh, ListBoxGefunden);

    Splitter1->setControl(
        [this] {
            return m_listWidth;
        },
        [this](int width) {
            setListWidth(width);
        });
    layoutBody();
}

void TFormFiledir::connectHandlers()
{
    const auto connectGuarded = [this](auto* emitter, auto signal, Handler handler) {
        connect(emitter, signal, this, [this, emitter, handler] {
            guarded(handler, emitter);
        });
    };
    connectGuarded(EditSuche, &QLineEdit::textChanged, &TFormFiledir::EditSucheChange);
    connectGuarded(ButtonRefresh, &QPushButton::clicked, &TFormFiledir::ButtonRefreshClick);
    connectGuarded(ButtonAlldatasheet, &QPushButton::clicked, &TFormFiledir::ButtonAlldatasheetClick);
    connectGuarded(ImagePinout, &PinoutView::clicked, &TFormFiledir::ImagePinoutClick);
    connectGuarded(Splitter1, &Splitter::moved, &TFormFiledir::Splitter1Moved);
    connectGuarded(Timer1, &QTimer::timeout, &TFormFiledir::Timer1Timer);
    connectGuarded(TimerHinweis, &QTimer::timeout, &TFormFiledir::TimerHinweisTimer);

    ListBoxGefunden->onMouseDown = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        guarded(&TFormFiledir::ListBoxGefundenMouseDown,
                ListBoxGefunden,
                e->button(),
                e->modifiers(),
                p.x(),
                p.y());
    };
    ListBoxGefunden->onMouseUp = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        const Qt::MouseButton button = e->button();
        const Qt::KeyboardModifiers modifiers = e->modifiers();
        // A right-click: the menu first, then the click action, then the command picked.
        QAction* picked = nullptr;
        if (button == Qt::RightButton && m_popupAutoOpen) {
            picked = PopupMenu1->exec(e->globalPosition().toPoint());
        }
        guarded(&TFormFiledir::ListBoxGefundenMouseUp, ListBoxGefunden, button, modifiers, p.x(), p.y());
        runPickedCommand(picked);
    };
    ListBoxGefunden->onMouseMove = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        guarded(&TFormFiledir::ListBoxGefundenMouseMove, ListBoxGefunden, e->modifiers(), p.x(), p.y());
    };
    ListBoxGefunden->onExit = [this] {
        guarded(&TFormFiledir::ListBoxGefundenExit, ListBoxGefunden);
    };
    ListBoxGefunden->onKeyboardMenu = [this] {
        openKeyboardMenu();
    };
    ListBoxGefunden->onKeyDown = [this](const QKeyEvent& e) {
        return listKeyDown(e);
    };
    static_cast<SearchEdit*>(EditSuche)->onKeyDown = [this](const QKeyEvent& e) {
        return searchKeyDown(e);
    };

    // Ctrl+F and Ctrl+L, as in browsers and file managers: back to the search field, its text
    // selected so that typing replaces it.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] {
            EditSuche->setFocus(Qt::ShortcutFocusReason);
            EditSuche->selectAll();
        });
    }
    // Escape leaves the pinout picture as a click on it does; only while it is shown, so that
    // Escape keeps its meaning everywhere else.
    m_escapePinout = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escapePinout->setEnabled(false);
    connect(m_escapePinout, &QShortcut::activated, this, [this] {
        guarded(&TFormFiledir::ImagePinoutClick, ImagePinout);
    });

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const auto inBrowser = [this](const QWidget* w) {
            return w != nullptr && WebBrowser1 != nullptr
                   && (w == WebBrowser1 || WebBrowser1->isAncestorOf(w));
        };
        // Entering the browser from another control of this window, not coming back from
        // another window.
        if (inBrowser(now) && old != nullptr && !inBrowser(old) && old->window() == this) {
            guarded(&TFormFiledir::WebBrowser1Enter, WebBrowser1);
        }
    });

    Panel1->installEventFilter(this);
    PanelBrowse->installEventFilter(this);
}

// Creation: the index, then the list's owner drawing and the hint counter. An error skips the
// set-up, so the list keeps its standard drawing and the hints start counting at once.
void TFormFiledir::FormCreate(QObject*)
{
    m_session->load();
    // The load, then the walk it asks for (what changed while the program was closed).
    m_session->waitForJobs();
    m_session->waitForJobs();
    takeSessionEvents();
}

void TFormFiledir::finishFormCreate(const SessionEvent& loaded)
{
    if (!loaded.error.empty()) {
        HinweisTicks = 0;
        // A library folder that is not there (an unplugged medium, a share not mounted): its one
        // message, then a window that says so and writes nothing into the folder.
        if (m_state.folderMissing) {
            ButtonRefresh->setEnabled(false);
            showLibraryState();
        }
        throw Error(loaded.error);
    }
    showLibraryState();
    Teilenummernzuerst1->setChecked(m_session->settings().ranking == Ranking::PartNumber);
    setUpList();
    HinweisTicks = kNoHint;
    // What the start-up could not do is reported once the window is set up without it.
    const StartupCounts& counts = loaded.counts;
    std::string problems = m_state.readOnlyMessage;
    if (!counts.unreadableIniFiles.empty()) {
        problems += (problems.empty() ? "" : "\n\n") + unreadableIniMessage(counts.unreadableIniFiles);
    }
    if (const std::string walk = walkProblemsMessage(counts.lineBreakNames, counts.outsideLinks);
        !walk.empty()) {
        problems += (problems.empty() ? "" : "\n\n") + walk;
    }
    if (!problems.empty()) {
        throw Error(problems);
    }
}

void TFormFiledir::setUpList()
{
    auto* delegate = new ResultDelegate(
        [this](QPainter& painter, int line, const QRect& rect, QStyle::State state) {
            ListBoxGefundenDrawItem(ListBoxGefunden, painter, line, rect, state);
        },
        ListBoxGefunden);
    ListBoxGefunden->setItemDelegate(delegate);
}

void TFormFiledir::FormShow(QObject*)
{
    EditSuche->setFocus(Qt::OtherFocusReason);
    EditSuche->selectAll();
}

void TFormFiledir::FormActivate(QObject*)
{
    EditSuche->setFocus(Qt::OtherFocusReason);
    EditSuche->selectAll();
}

void TFormFiledir::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_wasShown) {
        m_wasShown = true;
        guarded(&TFormFiledir::FormShow, this);
        // Once the window is up: the indexing must not delay its first paint. It reads the
        // index, so a window that loads it in the background starts it when it is there.
        QTimer::singleShot(0, this, [this] {
            if (m_loading) {
                m_fulltextAfterLoad = true;
                return;
            }
            runGuarded(this, [this] {
                startFulltextIndexing();
            });
        });
    }
}

void TFormFiledir::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the first activation counts; coming back from the entry dialog restores the focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        guarded(&TFormFiledir::FormActivate, this);
    }
}

void TFormFiledir::closeEvent(QCloseEvent* event)
{
    // A Refresh running stops and saves nothing; the load is waited for, so that the geometry
    // is written after it.
    m_session->stopWalks();
    // The window closes even when the geometry could not be saved; the box has said so.
    guarded(&TFormFiledir::FormClose, this);
    // What the watch saw last is saved before the window goes; the full-text workers are
    // killed (what they finished is committed and kept for the next start).
    m_session->close();
    m_loading = false;
    m_refreshing = false;
    if (m_progressTimer != nullptr) {
        m_progressTimer->stop();
    }
    restoreRefreshButton();
    event->accept();
}

void TFormFiledir::FormClose(QObject*)
{
    // The outer rectangle; for a maximized window that is its maximized rectangle. The five keys
    // in one replacement of the file; a library that is missing or read-only keeps none.
    const QRect frame = frameGeometry();
    m_session->writeForm(m_listWidth, frame.width(), frame.height(), frame.top(), frame.left());
    // Its failure is said before the window goes.
    m_session->waitForJobs();
    takeSessionEvents();
}

void TFormFiledir::Timer1Timer(QObject*)
{
    // Before the library is loaded its settings are not known yet: the geometry is read from
    // the file by a profile of its own. A library without a configuration keeps the window's.
    const LibrarySettings settings = m_state.loaded ? m_session->settings() : [this] {
        const IniProfile own(index().AppDir + config::kFileName, index().collator);
        return readLibrarySettings(&own);
    }();
    if (settings.configured) {
        // Stored sizes are outer sizes; Qt sizes a window by its inside.
        const QRect frame = frameGeometry();
        const QRect inside = geometry();
        resize(settings.width - (frame.width() - inside.width()),
               settings.height - (frame.height() - inside.height()));
        move(settings.left, settings.top);
        setListWidth(settings.splitterpos);
    }
    Timer1->stop();
}

void TFormFiledir::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

void TFormFiledir::layoutBody()
{
    Panel1->setGeometry(0, 0, width(), kPanel1Height);
    const QRect below(0, kPanel1Height, width(), std::max(0, height() - kPanel1Height));
    ImagePinout->setGeometry(below);
    PanelBrowse->setGeometry(below);
}

// List docked left at its own width (it may reach past a narrow panel), the splitter right of
// it, the browser in what is left.
void TFormFiledir::layoutPanelBrowse()
{
    const QRect inner = PanelBrowse->contentsRect();
    ListBoxGefunden->setGeometry(inner.left(), inner.top(), m_listWidth, inner.height());
    Splitter1->setGeometry(inner.left() + m_listWidth, inner.top(), Splitter::kWidth, inner.height());
    const int browserLeft = inner.left() + m_listWidth + Splitter::kWidth;
    if (WebBrowser1 == nullptr) {
        return;
    }
    WebBrowser1->setGeometry(
        browserLeft, inner.top(), std::max(0, inner.right() + 1 - browserLeft), inner.height());
}

void TFormFiledir::setListWidth(int width)
{
    m_listWidth = std::max(0, width);
    layoutPanelBrowse();
}

bool TFormFiledir::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 && event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        scheduleBrowser();
    }
    if (watched == PanelBrowse && event->type() == QEvent::Resize) {
        layoutPanelBrowse();
    } else if (watched == Panel1 && event->type() == QEvent::MouseMove) {
        // The panel itself only: its edit field, buttons and labels have pointer events of their own.
        const auto* move = static_cast<QMouseEvent*>(event);
        const QPoint p = move->position().toPoint();
        if (Panel1->childAt(p) == nullptr) {
            guarded(&TFormFiledir::Panel1MouseMove, Panel1, move->modifiers(), p.x(), p.y());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormFiledir::EditSucheChange(QObject*)
{
    if (m_loading) {
        // Searched once the index is there, with the text as it stands then.
        m_searchPending = true;
        return;
    }
    // On the session's newest snapshot: the list shows what is on disk now. The lines of the
    // snapshot shown so far go with it.
    std::shared_ptr<const LibrarySnapshot> newest = m_session->snapshot();
    // The list is refilled from whatever the search left in FoundList, also when it failed, so
    // that list and FoundList never disagree; the error is reported after that.
    std::exception_ptr failure;
    try {
        newest->searcher().run(fromQt(EditSuche->text()), FoundList);
    } catch (...) {
        failure = std::current_exception();
    }
    if (newest != m_shown) {
        m_session->release(std::exchange(m_shown, std::move(newest)));
    }
    fillListFromFoundList();
    // The full-text lines follow when their query answers; a newer text cancels it.
    m_classicLines = FoundList.size();
    m_fulltextLines.clear();
    if (m_fulltextStarted) {
        m_fulltextTicket = m_session->queryFulltext(fromQt(EditSuche->text()));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TFormFiledir::searchAgain()
{
    if (m_loading) {
        return;
    }
    // The user did not type: the line selected stays selected where it is still there (by its
    // text), and so does the list's scroll position, so that a command picked meanwhile acts
    // on it.
    const FoundLine* selected = selectedFoundLine();
    const std::string selectedText = selected != nullptr ? selected->text : std::string();
    const int scrolled = ListBoxGefunden->verticalScrollBar()->value();
    runGuarded(this, [this] {
        EditSucheChange(EditSuche);
    });
    if (selected == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < FoundList.size(); ++i) {
        if (FoundList[i].text == selectedText) {
            ListBoxGefunden->selectLine(static_cast<int>(i));
            break;
        }
    }
    ListBoxGefunden->verticalScrollBar()->setValue(scrolled);
}

void TFormFiledir::fillListFromFoundList()
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(FoundList.size()));
    for (const FoundLine& line : FoundList) {
        texts.append(lineToQt(line.text));
    }
    ListBoxGefunden->clear();
    ListBoxGefunden->addItems(texts);
}

void TFormFiledir::ListBoxGefundenDrawItem(
    QListWidget* control, QPainter& painter, int lineIndex, const QRect& rect, QStyle::State state)
{
    const bool selected = (state & QStyle::State_Selected) != 0;
    if (const FulltextLine* fulltext = fulltextLineAt(lineIndex)) {
        drawFulltextLine(painter, *fulltext, rect, lineIndex, selected, kStripWidth, kTextMargin);
        painter.fillRect(QRect(rect.left(), rect.top(), kStripWidth, rect.height()), kStripColour);
        if ((state & QStyle::State_HasFocus) != 0) {
            QStyleOptionFocusRect focus;
            focus.initFrom(control);
            focus.rect = rect;
            focus.backgroundColor = selected ? kSelectedColour : fulltextBackground(lineIndex);
            control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, control);
        }
        return;
    }
    // 1. Background.
    const QColor background =
        selected ? kSelectedColour : (lineIndex % 2 == 1 ? kOddLineColour : kEvenLineColour);
    painter.fillRect(rect, background);

    // 2. The text right-aligned with a 4-pixel margin. A text too wide for the room right of the
    // strip is shortened there, so that the part that tells lines apart stays in view.
    const auto line = static_cast<std::size_t>(lineIndex);
    const FoundLine* found = lineIndex >= 0 && line < FoundList.size() ? &FoundList[line] : nullptr;
    const QListWidgetItem* item = control->item(lineIndex);
    const QString text = item != nullptr ? fitResultLine(painter.fontMetrics(),
                                                         item->text(),
                                                         designationLength(found),
                                                         rect.width() - kTextMargin - kStripWidth)
                                         : QString();
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const int x = rect.width() - textWidth - kTextMargin;
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(background);
    painter.drawText(QRect(x, rect.top(), textWidth, rect.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text);
    painter.setBackgroundMode(Qt::TransparentMode);

    // 3. The grey strip, over the text.
    painter.fillRect(QRect(rect.left(), rect.top(), kStripWidth, rect.height()), kStripColour);

    // 4. The blue field of an entry with a pinout picture: 15 x 9 on a 13-pixel line.
    if (found != nullptr && found->entry != nullptr && found->entry->Pinout().size() > kMinPinoutLength) {
        painter.fillRect(QRect(rect.left() + 2, rect.top() + 2, 15, rect.height() - 4), kPinoutFieldColour);
    }

    if ((state & QStyle::State_HasFocus) != 0) {
        QStyleOptionFocusRect focus;
        focus.initFrom(control);
        focus.rect = rect;
        focus.backgroundColor = background;
        control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, control);
    }
}

void TFormFiledir::ListBoxGefundenMouseDown(
    QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    if (button != Qt::RightButton) {
        return;
    }
    const int line = ListBoxGefunden->lineAt(QPoint(x, y));
    if (line >= 0) {
        ListBoxGefunden->selectLine(line);
        m_popupAutoOpen = true;
    } else {
        m_popupAutoOpen = false;
    }
}

void TFormFiledir::ListBoxGefundenMouseUp(
    QObject*, Qt::MouseButton, Qt::KeyboardModifiers modifiers, int x, int)
{
    clickAction(modifiers, x);
}

const FoundLine* TFormFiledir::selectedFoundLine() const
{
    const int selected = ListBoxGefunden->selectedLine();
    if (selected < 0 || static_cast<std::size_t>(selected) >= FoundList.size()) {
        return nullptr;
    }
    return &FoundList[static_cast<std::size_t>(selected)];
}

// The click action for the selected line, never the line under the pointer: Alt goes before
// Ctrl, and Ctrl before the strip.
void TFormFiledir::clickAction(Qt::KeyboardModifiers modifiers, int x)
{
    const FoundLine* selected = selectedFoundLine();
    if (selected == nullptr) {
        return;
    }
    if ((modifiers & Qt::AltModifier) != 0) {
        editEntry();
        return;
    }
    const FoundLine& line = *selected;
    const bool pinoutClick = (modifiers & Qt::ControlModifier) != 0 || x < kStripClickWidth;
    if (pinoutClick) {
        if (line.entry != nullptr && line.entry->Pinout().size() > kMinPinoutLength) {
            pinoutAction(*line.entry);
            return;
        }
    } else if (const FulltextLine* fulltext = fulltextLineAt(ListBoxGefunden->selectedLine())) {
        requireInsideLibrary(fulltext->path, index().AppDir);
        WebBrowser1->navigateToLocalFilePage(fulltext->path, fulltext->page);
        return;
    }
    navigate(line.entry != nullptr ? line.entry->PDF() : line.text);
}

// Shows the entry's pinout picture instead of list and browser. Failures are shown to no one:
// a picture error empties the view, a missing or locked file keeps the old picture, and the
// list and browser stay in view.
void TFormFiledir::pinoutAction(const TdbEintrag& entry)
{
    const std::string path = std::string(folderPart(entry.Inifile())) + entry.Pinout();
    requireInsideLibrary(path, index().AppDir);
    QImage picture;
    switch (loadPicture(path, picture)) {
    case PictureLoad::Ok: {
        ImagePinout->setImage(std::move(picture));
        // A focus in the list or the browser would fall to some other control as they go;
        // the picture takes it instead, so that Escape and the keys of the window stay at hand.
        const bool focusGoes = PanelBrowse->isAncestorOf(QApplication::focusWidget());
        ImagePinout->show();
        if (focusGoes) {
            ImagePinout->setFocus(Qt::OtherFocusReason);
        }
        PanelBrowse->hide();
        m_escapePinout->setEnabled(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, kPinoutBackground);
        setPalette(colours);
        break;
    }
    case PictureLoad::PictureError:
        ImagePinout->clear();
        PanelBrowse->show();
        break;
    case PictureLoad::OpenError:
        PanelBrowse->show();
        break;
    }
}

void TFormFiledir::navigate(const std::string& path)
{
    requireInsideLibrary(path, index().AppDir);
    // A result opened before the browser was made: it is made now and shows the result.
    ensureBrowser();
    WebBrowser1->navigateToLocalFile(path);
}

// Making the browser holds the GUI thread for a tenth of a second and more: it comes a moment
// after the window has been drawn and the index (with the search of what was typed meanwhile)
// is there, so that the window's activation and the first keys go first. A result opened
// before makes it at once.
void TFormFiledir::scheduleBrowser()
{
    if (!m_browserDeferred || m_browserScheduled || !m_painted || m_loading) {
        return;
    }
    m_browserScheduled = true;
    QTimer::singleShot(kBrowserDelayMs, this, [this] {
        ensureBrowser();
        ensureEntryDialog();
    });
}

void TFormFiledir::ensureEntryDialog()
{
    if (m_entryDialog == nullptr && m_makeEntryDialog) {
        m_entryDialog = m_makeEntryDialog();
    }
}

void TFormFiledir::ensureBrowser()
{
    if (WebBrowser1 != nullptr) {
        return;
    }
    WebBrowser1 = new BrowserView(PanelBrowse);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    setTabOrder(ListBoxGefunden, WebBrowser1);
    layoutPanelBrowse();
    if (PanelBrowse->isVisible()) {
        WebBrowser1->show();
    }
    emit browserCreated();
}

void TFormFiledir::ImagePinoutClick(QObject*)
{
    const bool focusInPicture = ImagePinout->hasFocus();
    PanelBrowse->show();
    ImagePinout->hide();
    m_escapePinout->setEnabled(false);
    if (focusInPicture) {
        ListBoxGefunden->setFocus(Qt::OtherFocusReason);
    }
}

// The keyboard's ways to the click actions: Enter is a plain click right of the strip,
// Ctrl+Enter a Ctrl + click (the pinout), Alt+Enter and F2 an Alt + click (the editor). Up on
// the first line goes back to the search field, and typing goes on in it.
bool TFormFiledir::listKeyDown(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runGuarded(this, [&] {
            clickAction(modifiers & (Qt::AltModifier | Qt::ControlModifier), kStripClickWidth);
        });
        return true;
    case Qt::Key_F2:
        if (modifiers != Qt::NoModifier) {
            return false;
        }
        runGuarded(this, [this] {
            editEntry();
        });
        return true;
    case Qt::Key_Up:
        if (modifiers != Qt::NoModifier || ListBoxGefunden->currentRow() > 0) {
            return false;
        }
        EditSuche->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Backspace:
        if (modifiers != Qt::NoModifier) {
            return false;
        }
        typeIntoSearchField(event);
        return true;
    default:
        break;
    }
    // A typed character; Ctrl, Alt and Meta combinations are commands, not text.
    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint()
        || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    typeIntoSearchField(event);
    return true;
}

// Down leaves the field for the list, at its selected line or else its first.
bool TFormFiledir::searchKeyDown(const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Down || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier
        || ListBoxGefunden->count() == 0 || !ListBoxGefunden->isVisible()) {
        return false;
    }
    ListBoxGefunden->setFocus(Qt::TabFocusReason);
    if (ListBoxGefunden->selectedLine() < 0) {
        ListBoxGefunden->selectLine(0);
    }
    return true;
}

// The key goes on where the search text ends, as if the field had had the focus all along.
void TFormFiledir::typeIntoSearchField(const QKeyEvent& event)
{
    EditSuche->setFocus(Qt::OtherFocusReason);
    EditSuche->deselect();
    EditSuche->end(false);
    QKeyEvent again(event.type(),
                    event.key(),
                    event.modifiers(),
                    event.text(),
                    event.isAutoRepeat(),
                    static_cast<quint16>(event.count()));
    QCoreApplication::sendEvent(EditSuche, &again);
}

void TFormFiledir::Verzeichnisffnen1Click(QObject*)
{
    // Without a selected line (the menu key opens the menu after a search emptied the list)
    // there is nothing to show.
    const FoundLine* selected = selectedFoundLine();
    if (selected == nullptr) {
        return;
    }
    const FoundLine& line = *selected;
    if (line.entry != nullptr) {
        showInFileManager(line.entry->PDF(), this);
    } else if (isDirectory(std::string(folderPart(line.text)))) {
        showInFileManager(line.text, this);
    }
}

void TFormFiledir::Datenbankeintrageditieren1Click(QObject*)
{
    editEntry();
}

void TFormFiledir::editEntry()
{
    const FoundLine* selected = selectedFoundLine();
    if (selected == nullptr) {
        return;
    }
    // A copy, and the snapshot it belongs to: the dialog's modal loop runs the window's events
    // while it is open, and a change of the library searches the list again meanwhile.
    FoundLine line = *selected;
    const std::shared_ptr<const LibrarySnapshot> shown = m_shown;
    ensureEntryDialog();
    if (m_editEntryForTesting) {
        m_editEntryForTesting(line);
    } else if (m_entryDialog != nullptr) {
        EditEntry(*m_entryDialog,
                  shown->index(),
                  line,
                  [this, &line](const EntryDialogValues& values, const EntryDialogValues& initial) {
                      EntrySave request;
                      request.entry = line.entry;
                      request.path = line.text;
                      request.values = values;
                      request.shown = initial;
                      const SessionEvent answer = saveEntryAndWait(request);
                      return EntrySaveAnswer{answer.error, answer.savedAnyway};
                  });
    }
}

SessionEvent TFormFiledir::saveEntryAndWait(const EntrySave& request)
{
    const std::uint64_t ticket = m_session->saveEntry(request);
    // The window goes on drawing and following the library while the save waits its turn; the
    // dialog is modal, so nothing else is asked meanwhile.
    QEventLoop wait;
    const QMetaObject::Connection done =
        connect(this, &TFormFiledir::entrySaved, &wait, [this, ticket, &wait] {
            if (m_saveAnswers.count(ticket) != 0) {
                wait.quit();
            }
        });
    if (m_saveAnswers.count(ticket) == 0) {
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    disconnect(done);
    SessionEvent answer = std::move(m_saveAnswers[ticket]);
    m_saveAnswers.erase(ticket);
    return answer;
}

void TFormFiledir::runPickedCommand(QAction* picked)
{
    if (picked == Verzeichnisffnen1) {
        guarded(&TFormFiledir::Verzeichnisffnen1Click, Verzeichnisffnen1);
    } else if (picked == Datenbankeintrageditieren1) {
        guarded(&TFormFiledir::Datenbankeintrageditieren1Click, Datenbankeintrageditieren1);
    } else if (picked == Teilenummernzuerst1) {
        guarded(&TFormFiledir::Teilenummernzuerst1Click, Teilenummernzuerst1);
    }
}

void TFormFiledir::Teilenummernzuerst1Click(QObject*)
{
    const Ranking ranking = Teilenummernzuerst1->isChecked() ? Ranking::PartNumber : Ranking::Classic;
    // The session switches the searcher of a new snapshot and writes the choice; the list is
    // searched again when that snapshot is there, and a failed write is said then.
    m_session->setRanking(ranking);
    if (!m_background) {
        m_session->waitForJobs();
        takeSessionEvents();
    }
}

void TFormFiledir::openKeyboardMenu()
{
    if (!m_popupAutoOpen) {
        return;
    }
    const QListWidgetItem* current = ListBoxGefunden->currentItem();
    const QPoint at =
        current != nullptr ? ListBoxGefunden->visualItemRect(current).bottomLeft() : QPoint(0, 0);
    runPickedCommand(PopupMenu1->exec(ListBoxGefunden->viewport()->mapToGlobal(at)));
}

void TFormFiledir::ListBoxGefundenMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    HinweisTicks = 0;
}

void TFormFiledir::Panel1MouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    HinweisTicks = kNoHint;
}

void TFormFiledir::WebBrowser1Enter(QObject*)
{
    HinweisTicks = kNoHint;
}

void TFormFiledir::ListBoxGefundenExit(QObject*)
{
    HinweisTicks = kNoHint;
}

void TFormFiledir::TimerHinweisTimer(QObject*)
{
    if (HinweisTicks == std::numeric_limits<std::int32_t>::max()) {
        throw Error("Integerüberlauf");
    }
    ++HinweisTicks;
    const bool show = HinweisTicks >= kHintFirstTick && HinweisTicks <= kHintLastTick;
    Label1->setVisible(show);
    Label2->setVisible(show);
    LabelBibliothek->setVisible(!show && !LabelBibliothek->text().isEmpty());
}

// LabelBibliothek's text, shortened to its two lines; the tool tip holds it whole.
void TFormFiledir::showLibraryState()
{
    QString text;
    QString whole;
    if (m_state.folderMissing) {
        std::string bytes = index().AppDir;
        if (bytes.size() > 1 && bytes.back() == kPathSeparator) {
            bytes.pop_back();
        }
        const QString folder = messageToQt(bytes);
        text = QStringLiteral("Der Ordner existiert nicht:\n")
               + LabelBibliothek->fontMetrics().elidedText(folder, Qt::ElideMiddle, kStateWidth);
        whole = messageToQt(folderMissingMessage(index().AppDir));
    } else {
        QStringList lines;
        if (readOnly()) {
            lines << QStringLiteral("Schreibgeschützt: nur lesen");
        }
        if (m_state.rewalked) {
            // Read-only, the walked list could not be saved; two lines are all the room there is.
            lines << (readOnly() ? QStringLiteral("Verschoben: Dateiliste neu eingelesen")
                                 : QStringLiteral("Bibliothek verschoben: Dateiliste neu angelegt"));
        }
        text = lines.join(QLatin1Char('\n'));
        whole = text;
        if (readOnly()) {
            whole = messageToQt(m_state.readOnlyMessage)
                    + (m_state.rewalked ? QStringLiteral("\n") + lines.back() : QString());
        }
    }
    LabelBibliothek->setText(text);
    LabelBibliothek->setToolTip(whole);
    LabelBibliothek->setVisible(!text.isEmpty() && !Label1->isVisible());
}

void TFormFiledir::Splitter1Moved(QObject*)
{
    ListBoxGefunden->viewport()->update();
    if (WebBrowser1 != nullptr) {
        WebBrowser1->update();
    }
}

void TFormFiledir::ButtonRefreshClick(QObject*)
{
    if (m_loading || m_refreshing) {
        return;
    }
    ButtonRefresh->setText(QStringLiteral("Geduld..."));
    ButtonRefresh->setEnabled(false);
    m_refreshing = true;
    m_session->refresh();
    if (m_background) {
        // The window goes on searching the old list meanwhile (a session without a thread of
        // its own has walked already).
        m_progressTimer->start();
        takeSessionEvents();
        return;
    }
    // Draw the caption before the walk, and wait for it.
    QCoreApplication::processEvents();
    m_session->waitForJobs();
    takeSessionEvents();
}

void TFormFiledir::finishRefresh(const SessionEvent& finished)
{
    if (!m_refreshing) {
        return;
    }
    m_refreshing = false;
    if (!m_loading) {
        m_progressTimer->stop();
    }
    // A failed save leaves the button usable again, so the user can retry once the cause is
    // mended; the list stays as it was.
    restoreRefreshButton();
    const auto finishedSignal = qScopeGuard([this] {
        emit refreshFinished();
    });
    if (!finished.error.empty()) {
        throw Error(finished.error);
    }
    // The list is this folder's own now; the searches from here on see it.
    showLibraryState();
    searchAgain();
    EditSuche->setFocus(Qt::OtherFocusReason);
    throwWalkProblems(finished.lineBreakNames, finished.outsideLinks);
}

std::string TFormFiledir::walkProblemsMessage(std::size_t lineBreakNames,
                                              const std::vector<std::string>& outsideLinks)
{
    std::string problems = lineBreakNamesMessage(lineBreakNames);
    if (!outsideLinks.empty()) {
        problems += (problems.empty() ? "" : "\n\n") + outsideLinksMessage(outsideLinks);
    }
    return problems;
}

void TFormFiledir::throwWalkProblems(std::size_t lineBreakNames, const std::vector<std::string>& outsideLinks)
{
    if (std::string problems = walkProblemsMessage(lineBreakNames, outsideLinks); !problems.empty()) {
        throw Error(problems);
    }
}

void TFormFiledir::restoreRefreshButton()
{
    ButtonRefresh->setText(QStringLiteral("Refresh"));
    ButtonRefresh->setEnabled(true);
}

void TFormFiledir::ButtonAlldatasheetClick(QObject*)
{
    if (m_loading) {
        return;
    }
    const std::string term = onlineSearchTerm(fromQt(EditSuche->text()));
    const std::string path = onlinePagePath();
    writeOnlineSearchPage(path, onlineSearchPage(term, m_session->settings().online));
    ensureBrowser();
    WebBrowser1->navigateToOwnPage(path);
}

std::string TFormFiledir::onlinePagePath() const
{
    if (mayWriteLibrary()) {
        return index().AppDir + kOnlinePageName;
    }
    const std::string folder = defaultCacheDir();
    const std::string path = (folder.empty() ? std::string() : folder + "/") + kOnlinePageName;
    if (folder.empty()) {
        throw Error(msgCannotCreate(path));
    }
    makePrivateFolders(folder, path);
    return path;
}

}  // namespace dsl::ui
