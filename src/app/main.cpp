// datenblatt [FOLDER]: the window on the datasheet library in FOLDER, by default the folder
// that holds the program.

#include "ui/DatenbankEintrag/form_datenbankeintrag.h"
#include "ui/common/browser.h"
#include "ui/common/error_box.h"
#include "ui/common/graphics.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <cstdio>

#include <unistd.h>

int main(int argc, char* argv[])
{
    // Chromium's sandbox refuses to run as root; anyone else keeps it.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Qt WebEngine wants the contexts shared before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The title of the task-bar entry and of every error box. Not the display name, which X11
    // would append to every window caption.
    QApplication::setApplicationName(QString::fromUtf8(dsl::ui::kApplicationTitle));

    const QStringList args = QApplication::arguments();
    if (args.size() > 2 || (args.size() == 2 && args[1].startsWith(QLatin1Char('-')))) {
        std::fputs("Aufruf: datenblatt [ORDNER]\n", stderr);
        return 2;
    }
    const QString folder = args.size() == 2 ? args[1] : QCoreApplication::applicationDirPath();
    const std::string appDir = dsl::ui::pathFromQt(QDir(folder).absolutePath() + QLatin1Char('/'));

    dsl::ui::chooseSceneGraphBackend();
    QWebEngineSettings* web = QWebEngineProfile::defaultProfile()->settings();
    web->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    web->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);

    dsl::ui::TFormFiledir form(appDir);
    auto* dialog = new dsl::ui::TFormDatenbankeintrag(&form);
    dialog->hide();
    form.setEntryDialog(dialog);
    form.Timer1->start();

    // Centred at the designed size; Timer1 then puts the stored geometry in place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), form.size());
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    const int status = QApplication::exec();
    // Result windows still open go before the browser's profile does.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<dsl::ui::BrowserWindow*>(window) != nullptr) {
            delete window;
        }
    }
    return status;
}
