#include "ui/common/browser.h"

#include "ui/common/qt_text.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>

// A library is a shared folder that colleagues, scripts and downloads write into, and its files
// open in this browser, which runs as the user. So a file of the library is shown as an
// untrusted document: no script runs in it, it may read no other local file, and no request of
// its own leaves the view (images, frames, fetch, XHR, WebSockets, prefetch, forms, redirects),
// whatever the file claims to be (HTML, SVG, ...). The only way out is the user's own click on a
// link, which opens in the system's browser. Allowed for such a document: the document itself
// (for a PDF also the viewer's own pages and the data it reads of that same file). The program's
// own online search page keeps its script and forms, and the result windows its forms open show
// the online services as any browser would.

namespace dsl::ui {

namespace {

// The schemes of the PDF viewer's own pages and of data a page holds already: nothing leaves
// the view through them.
bool isInternalScheme(const QString& scheme)
{
    return scheme == QLatin1String("chrome-extension") || scheme == QLatin1String("data")
           || scheme == QLatin1String("blob") || scheme == QLatin1String("about");
}

bool isRemote(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

bool opensInTheSystemBrowser(const QUrl& url)
{
    return isRemote(url) || url.scheme() == QLatin1String("mailto");
}

QUrl withoutFragment(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

}  // namespace

// What the view shows, and so what its page may do. Set by the view on the GUI thread before it
// navigates; read by the interceptor, which Qt WebEngine may call on another thread.
class BrowserGuard : public QWebEngineUrlRequestInterceptor
{
public:
    explicit BrowserGuard(QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
    {}

    void show(BrowserView::Trust trust, const QUrl& document)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_trust = trust;
        m_document = withoutFragment(document);
    }

    BrowserView::Trust trust() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_trust;
    }

    QUrl document() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_document;
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_trust == BrowserView::Trust::Remote || m_trust == BrowserView::Trust::OwnPage) {
            return;
        }
        const QUrl url = withoutFragment(info.requestUrl());
        if (m_trust == BrowserView::Trust::Library && (url == m_document || isInternalScheme(url.scheme()))) {
            return;
        }
        info.block(true);
    }

private:
    mutable std::mutex m_mutex;
    BrowserView::Trust m_trust = BrowserView::Trust::Remote;
    QUrl m_document;
};

class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(BrowserView* view, BrowserGuard* guard)
        : QWebEnginePage(view)
        , m_view(view)
        , m_guard(guard)
    {
        setUrlRequestInterceptor(guard);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const BrowserView::Trust trust = m_guard->trust();
        if (trust == BrowserView::Trust::Remote) {
            return true;
        }
        if (trust == BrowserView::Trust::HandOff || trust == BrowserView::Trust::Relay) {
            // A window a document asked for: what it was to show goes to the system's browser.
            // A window of the online search page: a window of the program loads the address
            // afresh. (A window that Qt WebEngine 6.4 opens from a local page never fetches a
            // remote address; one that loads it itself does.)
            if (trust == BrowserView::Trust::HandOff && type == NavigationTypeLinkClicked
                && opensInTheSystemBrowser(url)) {
                QDesktopServices::openUrl(url);
            } else if (trust == BrowserView::Trust::Relay && isMainFrame && isRemote(url)) {
                auto* window = new BrowserWindow;
                window->show();
                window->view()->setUrl(url);
            }
            if (m_view != nullptr) {
                m_view->deleteLater();
            }
            return false;
        }
        // The program's own navigations (its list, its page), and a reload of what is shown.
        if (type == NavigationTypeTyped
            || (type == NavigationTypeReload && withoutFragment(url) == m_guard->document())) {
            return true;
        }
        if (!isMainFrame) {
            // The PDF viewer's frame; no frame of a document's own.
            return isInternalScheme(url.scheme()) || withoutFragment(url) == m_guard->document();
        }
        if (trust == BrowserView::Trust::OwnPage) {
            return type == NavigationTypeFormSubmitted;
        }
        if (type == NavigationTypeLinkClicked && opensInTheSystemBrowser(url)) {
            QDesktopServices::openUrl(url);
        }
        return false;
    }

private:
    QPointer<BrowserView> m_view;
    BrowserGuard* m_guard;
};

BrowserView::BrowserView(QWidget* parent, Trust trust)
    : QWebEngineView(parent)
    , m_guard(new BrowserGuard(this))
{
    setPage(new BrowserPage(this, m_guard));
    m_guard->show(trust, QUrl());
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    // No document reaches other local files or remote addresses through its own requests.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, trust != Trust::Library);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
}

BrowserView::~BrowserView()
{
    // The page uses the guard; it goes first.
    delete page();
}

BrowserView::Trust BrowserView::trust() const
{
    return m_guard->trust();
}

void BrowserView::showDocument(Trust trust, const QUrl& url)
{
    m_guard->show(trust, url);
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, trust != Trust::Library);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, trust == Trust::OwnPage);
    // The online search page's forms open their result in a window of its own.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, trust != Trust::Library);
    setUrl(url);
}

void BrowserView::navigateToLocalFile(const std::string& path)
{
    showDocument(Trust::Library, localFileUrl(path));
}

void BrowserView::navigateToLocalFilePage(const std::string& path, int page)
{
    QUrl url = localFileUrl(path);
    url.setFragment(QStringLiteral("page=%1").arg(page));
    showDocument(Trust::Library, url);
}

void BrowserView::navigateToOwnPage(const std::string& path)
{
    showDocument(Trust::OwnPage, localFileUrl(path));
}

QWebEngineView* BrowserView::createWindow(QWebEnginePage::WebWindowType)
{
    if (trust() != Trust::Remote) {
        // A document's link with a target, or a form of the online search page: the hidden view
        // takes the address, hands it on and goes.
        auto* catcher = new BrowserView(this, trust() == Trust::OwnPage ? Trust::Relay : Trust::HandOff);
        catcher->hide();
        return catcher;
    }
    auto* window = new BrowserWindow;
    window->show();
    return window->view();
}

BrowserWindow::BrowserWindow()
    : m_view(new BrowserView(this, BrowserView::Trust::Remote))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, whatever result windows are still open.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Room for a typical result page of the online services.
    resize(1000, 750);
    connect(m_view, &QWebEngineView::titleChanged, this, &QWidget::setWindowTitle);
}

}  // namespace dsl::ui
