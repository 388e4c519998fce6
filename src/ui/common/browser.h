#pragma once

// The embedded browser of the program's windows: Qt WebEngine with plugins and the PDF viewer
// switched on (Chromium shows a PDF only with both), and pages' new windows as windows of the
// program. A file of the library is shown as an untrusted document (see browser.cpp): no script,
// no request of its own, links to the system's browser.

#include <QWebEngineView>

#include <string>

namespace dsl::ui {

class BrowserGuard;

class BrowserView : public QWebEngineView
{
    Q_OBJECT

public:
    // What the view shows.
    enum class Trust {
        Library,  // files of the library: untrusted documents
        OwnPage,  // the program's online search page: its script and forms work
        Remote,   // a result window of the online services: a page as in any browser
        HandOff,  // hidden; hands the address a document's link asked a window for to the system
        Relay,    // hidden; opens the address the online search page asked a window for in a new one
    };

    explicit BrowserView(QWidget* parent = nullptr, Trust trust = Trust::Library);
    ~BrowserView() override;

    Trust trust() const;

    // Shows the file at `path` (bytes of the file system) as a document of the library. Always
    // as a local file: a name with "#", "%", "?" or one that looks like "http:..." names that
    // file, never an address.
    void navigateToLocalFile(const std::string& path);
    // The same at page `page` (from 1) of a PDF: the viewer's "#page=N" fragment.
    void navigateToLocalFilePage(const std::string& path, int page);
    // Shows the program's own page at `path` (the online search page), with its script.
    void navigateToOwnPage(const std::string& path);

protected:
    // target="_blank" and window.open: a new top-level window of the program with its own view.
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    void showDocument(Trust trust, const QUrl& url);

    BrowserGuard* m_guard;
};

// A top-level window holding one BrowserView; deleted when it is closed.
class BrowserWindow : public QWidget
{
    Q_OBJECT

public:
    BrowserWindow();

    BrowserView* view() const { return m_view; }

private:
    BrowserView* m_view;
};

}  // namespace dsl::ui
