// datenblatt [FOLDER]: the window on the datasheet library in FOLDER, by default the folder
// that holds the program.

#include "ui/common/browser.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/program_start.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    dsl::ui::prepareProcess();
    QApplication app(argc, argv);
    dsl::ui::prepareApplication();

    const QStringList args = QApplication::arguments();
    if (args.size() > 2 || (args.size() == 2 && args[1].startsWith(QLatin1Char('-')))) {
        std::fputs("Aufruf: datenblatt [ORDNER]\n", stderr);
        return 2;
    }
    const QString folder = args.size() == 2 ? args[1] : QCoreApplication::applicationDirPath();
    const std::string appDir = dsl::ui::pathFromQt(QDir(folder).absolutePath() + QLatin1Char('/'));

    dsl::ui::TFormFiledir form(appDir);
    dsl::ui::setUpMainWindow(form);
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
