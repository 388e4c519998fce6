#pragma once

// The embedded browser of the program's windows: Qt WebEngine with plugins and the PDF viewer
// switched on (Chromium shows a PDF only with both), and pages' new windows as windows of the
// program.

#include <QWebEngineView>

#include <string>

namespace dsl::ui {

class BrowserView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit BrowserView(QWidget* parent = nullptr);

    // Shows the file at `path` (bytes of the file system). Always as a local file: a name with
    // "#", "%", "?" or one that looks like "http:..." names that file, never an address.
    void navigateToLocalFile(const std::string& path);
    // The same at page `page` (from 1) of a PDF: the viewer's "#page=N" fragment.
    void navigateToLocalFilePage(const std::string& path, int page);

protected:
    // target="_blank" and window.open: a new top-level window of the program with its own view.
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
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
