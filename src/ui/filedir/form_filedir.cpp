#include "ui/filedir/form_filedir.h"

#include "index/config.h"
#include "index/filelist.h"
#include "index/library_choice.h"
#include "index/library_watch.h"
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
#include "ui/filedir/fulltext_source.h"
#include "ui/filedir/menu_icons.h"
#include "ui/filedir/panel.h"
#include "ui/filedir/pinout_view.h"
#include "ui/filedir/result_delegate.h"
#include "ui/filedir/result_list.h"
#include "ui/filedir/splitter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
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
    , m_searcher(std::make_unique<Searcher>(index))
    , m_browserDeferred(load == IndexLoad::InBackground)
    , m_background(load == IndexLoad::InBackground)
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
        startLoading();
    } else {
        guarded(&TFormFiledir::FormCreate, this);
    }
}

TFormFiledir::~TFormFiledir()
{
    stopRefresh();
    if (m_loader.joinable()) {
        m_loader.join();
    }
    stopWatching();
}

void TFormFiledir::startLoading()
{
    m_loading = true;
    // No hint over a list that is still empty; an error at the end starts the count afresh.
    HinweisTicks = kNoHint;
    // Both act on the index: they wait for it.
    ButtonRefresh->setEnabled(false);
    ButtonAlldatasheet->setEnabled(false);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        showLoadingProgress();
    });
    try {
        m_loader = detail::startThread([this] {
            try {
                m_loadCounts = loadIndexAtStartup(index, m_appDir, m_now, &m_progress);
                // The search's tables here too, not at the first keystroke.
                m_searcher->prepare();
                prepareWatch();
            } catch (...) {
                m_loadError = std::current_exception();
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    finishLoading(true);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had: the window waits for its index as it did before.
        m_loading = false;
        restoreRefreshButton();
        ButtonAlldatasheet->setEnabled(true);
        guarded(&TFormFiledir::FormCreate, this);
        return;
    }
    m_progressTimer->start();
}

// A large library takes a while: the hint area says so, with what has been read so far.
void TFormFiledir::showLoadingProgress()
{
    if (!m_loading) {
        return;
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    QString text = QStringLiteral("Lade Bibliothek …");
    const std::size_t files = m_progress.files.load(std::memory_order_relaxed);
    const std::size_t walked = m_progress.walk.files.load(std::memory_order_relaxed);
    if (files == 0 && walked > 0) {
        // A first start walks the tree before it has a list.
        text += QStringLiteral("\n%1 Dateien gefunden").arg(german.toString(static_cast<qulonglong>(walked)));
    } else if (files > 0) {
        text += QStringLiteral("\n%1 Dateien, %2 Einträge")
                    .arg(german.toString(static_cast<qulonglong>(files)),
                         german.toString(
                             static_cast<qulonglong>(m_progress.entries.load(std::memory_order_relaxed))));
    }
    LabelBibliothek->setText(text);
    LabelBibliothek->setToolTip(QString());
    LabelBibliothek->setVisible(!Label1->isVisible());
}

void TFormFiledir::finishLoading(bool report)
{
    if (!m_loading) {
        return;  // closing the window has done it already
    }
    if (m_loader.joinable()) {
        m_loader.join();
    }
    m_loading = false;
    m_progressTimer->stop();
    LabelBibliothek->clear();
    LabelBibliothek->hide();
    ButtonAlldatasheet->setEnabled(true);
    restoreRefreshButton();
    const auto finish = [this] {
        finishFormCreate(m_loadCounts, m_loadError);
    };
    if (report) {
        runGuarded(this, finish);
    } else {
        try {
            finish();
        } catch (...) {
            // Closing: the window goes, its start-up error with it.
        }
    }
    m_loadError = nullptr;
    if (report && m_searchPending) {
        m_searchPending = false;
        guarded(&TFormFiledir::EditSucheChange, EditSuche);
    }
    if (report && m_fulltextAfterLoad) {
        m_fulltextAfterLoad = false;
        runGuarded(this, [this] {
            startFulltextIndexing();
        });
    }
    if (report) {
        emit indexLoaded();
        scheduleBrowser();
    }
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
    StartupCounts counts;
    std::exception_ptr failure;
    try {
        counts = loadIndexAtStartup(index, m_appDir, m_now);
        // The search's tables now rather than at the first keystroke, which would otherwise wait
        // for them (about 150 ms at a million files).
        m_searcher->prepare();
    } catch (...) {
        failure = std::current_exception();
    }
    finishFormCreate(counts, failure);
}

void TFormFiledir::finishFormCreate(const StartupCounts& counts, std::exception_ptr failure)
{
    if (failure) {
        HinweisTicks = 0;
        // A library folder that is not there (an unplugged medium, a share not mounted): its one
        // message, then a window that says so and writes nothing into the folder.
        if (!isDirectory(index.AppDir)) {
            m_folderMissing = true;
            ButtonRefresh->setEnabled(false);
            showLibraryState();
        }
        std::rethrow_exception(failure);
    }
    m_readOnlyMessage = counts.readOnly ? readOnlyMessage(counts, index.AppDir) : std::string();
    m_rewalked = counts.fileListRewalked;
    showLibraryState();
    const Ranking ranking = index.Config ? readRanking(*index.Config) : Ranking::Classic;
    m_searcher->setRanking(ranking);
    Teilenummernzuerst1->setChecked(ranking == Ranking::PartNumber);
    setUpList();
    HinweisTicks = kNoHint;
    // What the start-up could not do is reported once the window is set up without it.
    std::string problems = m_readOnlyMessage;
    if (!counts.unreadableIniFiles.empty()) {
        problems += (problems.empty() ? "" : "\n\n") + unreadableIniMessage(counts.unreadableIniFiles);
    }
    if (const std::string walk = walkProblemsMessage(counts.lineBreakNames, counts.outsideLinks);
        !walk.empty()) {
        problems += (problems.empty() ? "" : "\n\n") + walk;
    }
    startWatching();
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

// The start-up sets up the library's folder and configuration before anything can fail; closing
// the window lets the configuration go, and an action after that opens it again.
void TFormFiledir::ensureConfig()
{
    if (!index.Config) {
        index.Config = std::make_unique<IniProfile>(index.AppDir + config::kFileName, index.collator);
    }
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
    if (!m_shown) {
        m_shown = true;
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
    // The configuration belongs to the loading until it ends; the geometry is written after it.
    finishLoading(false);
    stopRefresh();
    // What the watch saw last is saved before the window goes.
    if (watchingLibrary()) {
        applyWatchedChanges();
        waitForWatchedSave();
        if (m_listSavePending && mayWriteLibrary()) {
            m_listSavePending = false;
            PathList list = index.FileList;
            runGuarded(this, [this, &list] {
                saveRefreshedList(index, list);
            });
        }
    }
    stopWatching();
    // Running workers are killed; what they finished is committed and kept for the next start.
    if (m_fulltext) {
        m_fulltext->stopIndexing();
    }
    // The window closes even when the geometry could not be saved; the box has said so.
    guarded(&TFormFiledir::FormClose, this);
    event->accept();
}

void TFormFiledir::FormClose(QObject*)
{
    // A folder that is missing or read-only keeps no geometry; its state was said at the start.
    if (!index.Config || !mayWriteLibrary()) {
        index.Config.reset();
        return;
    }
    // The outer rectangle; for a maximized window that is its maximized rectangle. The five keys
    // in this order, in one replacement of the file (the content of five writes, one flush).
    const QRect frame = frameGeometry();
    index.Config->writeStrings(config::kForm,
                               {{config::kSplitterpos, std::to_string(m_listWidth)},
                                {config::kWidth, std::to_string(frame.width())},
                                {config::kHeight, std::to_string(frame.height())},
                                {config::kTop, std::to_string(frame.top())},
                                {config::kLeft, std::to_string(frame.left())}});
    index.Config.reset();
}

void TFormFiledir::Timer1Timer(QObject*)
{
    // While the index loads, its configuration is the loader's; the geometry is read from the
    // file by a profile of its own.
    std::unique_ptr<IniProfile> own;
    if (m_loading) {
        std::string folder = m_appDir;
        if (folder.empty() || folder.back() != kPathSeparator) {
            folder += kPathSeparator;
        }
        own = std::make_unique<IniProfile>(folder + config::kFileName, index.collator);
    }
    if (own || index.Config) {
        const IniProfile& cfg = own ? *own : *index.Config;
        const int width = cfg.readInteger(config::kForm, config::kWidth, config::kDefaultWidth);
        const int height = cfg.readInteger(config::kForm, config::kHeight, config::kDefaultHeight);
        const int top = cfg.readInteger(config::kForm, config::kTop, config::kDefaultTop);
        const int left = cfg.readInteger(config::kForm, config::kLeft, config::kDefaultLeft);
        const int listWidth =
            cfg.readInteger(config::kForm, config::kSplitterpos, config::kDefaultSplitterpos);
        // Stored sizes are outer sizes; Qt sizes a window by its inside.
        const QRect frame = frameGeometry();
        const QRect inside = geometry();
        resize(width - (frame.width() - inside.width()), height - (frame.height() - inside.height()));
        move(left, top);
        setListWidth(listWidth);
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
    // The list is refilled from whatever the search left in FoundList, also when it failed, so
    // that list and FoundList never disagree; the error is reported after that.
    std::exception_ptr failure;
    try {
        m_searcher->run(fromQt(EditSuche->text()), FoundList);
    } catch (...) {
        failure = std::current_exception();
    }
    fillListFromFoundList();
    // The full-text lines follow when their query answers; a newer text cancels it.
    m_classicLines = FoundList.size();
    m_fulltextLines.clear();
    if (m_fulltext) {
        m_fulltext->query(fromQt(EditSuche->text()));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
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
        requireInsideLibrary(fulltext->path, index.AppDir);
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
    requireInsideLibrary(path, index.AppDir);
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
    requireInsideLibrary(path, index.AppDir);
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
    // The folder's lock is shared by the threads of this process: the watch's save ends first.
    waitForWatchedSave();
    // A copy: the dialog's modal loop runs the window's events while it is open.
    FoundLine line = *selected;
    ensureEntryDialog();
    if (m_editEntryForTesting) {
        m_editEntryForTesting(line);
    } else if (m_entryDialog != nullptr) {
        EditEntry(*m_entryDialog, index, line);
    }
    m_searcher->entrySaved(line.entry);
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
    if (ranking == m_searcher->ranking()) {
        return;
    }
    // The new order is shown even when the choice cannot be saved (the error box then says
    // so), and the choice is saved even when the search raises (a failed exclusion pattern).
    m_searcher->setRanking(ranking);
    std::exception_ptr failure;
    try {
        EditSucheChange(Teilenummernzuerst1);
    } catch (...) {
        failure = std::current_exception();
    }
    ensureConfig();
    writeRanking(*index.Config, ranking);
    if (failure) {
        std::rethrow_exception(failure);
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
    if (m_folderMissing) {
        std::string bytes = index.AppDir;
        if (bytes.size() > 1 && bytes.back() == kPathSeparator) {
            bytes.pop_back();
        }
        const QString folder = messageToQt(bytes);
        text = QStringLiteral("Der Ordner existiert nicht:\n")
               + LabelBibliothek->fontMetrics().elidedText(folder, Qt::ElideMiddle, kStateWidth);
        whole = messageToQt(folderMissingMessage(index.AppDir));
    } else {
        QStringList lines;
        if (readOnly()) {
            lines << QStringLiteral("Schreibgeschützt: nur lesen");
        }
        if (m_rewalked) {
            // Read-only, the walked list could not be saved; two lines are all the room there is.
            lines << (readOnly() ? QStringLiteral("Verschoben: Dateiliste neu eingelesen")
                                 : QStringLiteral("Bibliothek verschoben: Dateiliste neu angelegt"));
        }
        text = lines.join(QLatin1Char('\n'));
        whole = text;
        if (readOnly()) {
            whole = messageToQt(m_readOnlyMessage)
                    + (m_rewalked ? QStringLiteral("\n") + lines.back() : QString());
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
    // The folder's lock is shared by the threads of this process: the watch's save ends first.
    waitForWatchedSave();
    ButtonRefresh->setText(QStringLiteral("Geduld..."));
    ButtonRefresh->setEnabled(false);
    if (m_background) {
        startRefresh();
        return;
    }
    // Draw the caption before the walk, which runs without processing events.
    QCoreApplication::processEvents();
    ensureConfig();
    std::size_t lineBreakNames = 0;
    std::vector<std::string> outsideLinks;
    try {
        lineBreakNames = refreshFileList(index, m_now, &outsideLinks);
    } catch (...) {
        // A failed save leaves the button usable again, so the user can retry once the
        // cause is mended.
        restoreRefreshButton();
        throw;
    }
    restoreRefreshButton();
    // The list is this folder's own now.
    m_rewalked = false;
    showLibraryState();
    EditSuche->setFocus(Qt::OtherFocusReason);
    // New and changed PDFs of the new list.
    if (m_fulltext) {
        startFulltextIndexing();
    }
    throwWalkProblems(lineBreakNames, outsideLinks);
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

// The walk and the save on worker threads; the window goes on searching the old list.
void TFormFiledir::startRefresh()
{
    ensureConfig();
    m_refreshControl = std::make_unique<WalkControl>();
    m_refreshed = std::make_unique<PathList>();
    m_refreshError = nullptr;
    m_refreshLineBreaks = 0;
    m_refreshOutsideLinks.clear();
    m_refreshEstimate = index.FileList.size();
    if (m_refreshTimer == nullptr) {
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setInterval(200);
        connect(m_refreshTimer, &QTimer::timeout, this, [this] {
            showRefreshProgress();
        });
    }
    m_refreshing = true;
    try {
        m_refresher = detail::startThread([this,
                                           appDir = index.AppDir,
                                           control = m_refreshControl.get(),
                                           fresh = m_refreshed.get(),
                                           before = m_beforeRefreshWalk] {
            try {
                if (before) {
                    before();
                }
                m_refreshLineBreaks = scanDirWithReaders(
                    appDir, "*", *fresh, defaultWalkReaders(), control, &m_refreshOutsideLinks);
                // Stopped: the walk is incomplete and filelist.txt keeps what it holds. The save
                // itself replaces the file in one step.
                if (!control->stop.load()) {
                    saveRefreshedList(index, *fresh);
                }
            } catch (...) {
                m_refreshError = std::current_exception();
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    runGuarded(this, [this] {
                        finishRefresh();
                    });
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had: the walk runs here, as a Refresh that waits does.
        m_refreshing = false;
        m_refreshControl.reset();
        m_refreshed.reset();
        m_background = false;
        runGuarded(this, [this] {
            ButtonRefreshClick(ButtonRefresh);
        });
        m_background = true;
        return;
    }
    m_refreshTimer->start();
}

// The caption keeps "Geduld..." and adds how far the walk is, measured by the old list.
void TFormFiledir::showRefreshProgress()
{
    if (!m_refreshing || m_refreshEstimate == 0) {
        return;
    }
    const std::size_t files = m_refreshControl->files.load(std::memory_order_relaxed);
    const std::size_t percent = std::min<std::size_t>(99, files * 100 / m_refreshEstimate);
    ButtonRefresh->setText(QStringLiteral("Geduld... %1 %").arg(percent));
}

void TFormFiledir::finishRefresh()
{
    if (!m_refreshing) {
        return;
    }
    m_refresher.join();
    m_refreshing = false;
    m_refreshTimer->stop();
    const std::exception_ptr failure = std::exchange(m_refreshError, nullptr);
    const std::unique_ptr<PathList> fresh = std::move(m_refreshed);
    m_refreshControl.reset();
    // A failed save leaves the button usable again, so the user can retry once the cause is
    // mended; the list stays as it was.
    restoreRefreshButton();
    const auto finished = qScopeGuard([this] {
        emit refreshFinished();
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
    // One step: the searches from here on see the new list.
    adoptRefreshedList(index, *fresh, m_now);
    m_searcher->listReplaced(*fresh);
    m_rewalked = false;
    showLibraryState();
    EditSuche->setFocus(Qt::OtherFocusReason);
    // New and changed PDFs of the new list.
    if (m_fulltext) {
        startFulltextIndexing();
    }
    throwWalkProblems(m_refreshLineBreaks, m_refreshOutsideLinks);
}

void TFormFiledir::stopRefresh()
{
    if (!m_refreshing) {
        return;
    }
    m_refreshControl->stop.store(true);
    m_refresher.join();
    m_refreshing = false;
    m_refreshTimer->stop();
    m_refreshed.reset();
    m_refreshControl.reset();
    m_refreshError = nullptr;
    restoreRefreshButton();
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
    ensureConfig();
    const std::string term = onlineSearchTerm(fromQt(EditSuche->text()));
    const std::string path = onlinePagePath();
    writeOnlineSearchPage(path, onlineSearchPage(term, onlineServices(*index.Config)));
    ensureBrowser();
    WebBrowser1->navigateToOwnPage(path);
}

std::string TFormFiledir::onlinePagePath() const
{
    if (mayWriteLibrary()) {
        return index.AppDir + kOnlinePageName;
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
