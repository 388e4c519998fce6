#include "ui/common/browser.h"

#include "ui/common/qt_text.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>

namespace dsl::ui {

BrowserView::BrowserView(QWidget* parent)
    : QWebEngineView(parent)
{
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

void BrowserView::navigateToLocalFile(const std::string& path)
{
    setUrl(localFileUrl(path));
}

void BrowserView::navigateToLocalFilePage(const std::string& path, int page)
{
    QUrl url = localFileUrl(path);
    url.setFragment(QStringLiteral("page=%1").arg(page));
    setUrl(url);
}

QWebEngineView* BrowserView::createWindow(QWebEnginePage::WebWindowType)
{
    auto* window = new BrowserWindow;
    window->show();
    return window->view();
}

BrowserWindow::BrowserWindow()
    : m_view(new BrowserView(this))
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
