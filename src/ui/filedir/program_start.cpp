#include "ui/filedir/program_start.h"

#include "index/library_choice.h"
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"
#include "ui/common/error_box.h"
#include "ui/common/graphics.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <unistd.h>

namespace dsl::ui {

void installGermanQtTexts()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalog : {"qt_de", "qtwebengine_de"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalog), folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    }
}

void prepareProcess()
{
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void prepareApplication()
{
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    installGermanQtTexts();
    chooseSceneGraphBackend();
}

void setUpMainWindow(TFormFiledir& form)
{
    const auto make = [&form] {
        auto* dialog = new TFormDatenbankeintrag(&form);
        dialog->hide();
        return dialog;
    };
    if (form.loadsInBackground()) {
        // Some 30 ms that the window need not wait for.
        form.setEntryDialogMaker(make);
    } else {
        form.setEntryDialog(make());
    }
    form.Timer1->start();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), form.size());
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
}

StartArguments parseStartArguments(const std::vector<std::string>& args)
{
    StartArguments result;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            return {StartArguments::Action::Help, std::nullopt, {}};
        }
        if (!optionsEnded && arg == "--version") {
            return {StartArguments::Action::Version, std::nullopt, {}};
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return {StartArguments::Action::Usage, std::nullopt, "unbekannte Option " + arg};
        }
        if (result.folder) {
            return {StartArguments::Action::Usage, std::nullopt, "nur ein ORDNER möglich"};
        }
        if (arg.empty()) {
            return {StartArguments::Action::Usage, std::nullopt, "leerer ORDNER"};
        }
        result.folder = arg;
    }
    return result;
}

std::string helpText()
{
    return "Aufruf: datenblatt [ORDNER]\n"
           "       datenblatt --help | --version\n"
           "\n"
           "Zeigt das Fenster der Datenblatt-Bibliothek im ORDNER und merkt sich den ORDNER\n"
           "für die nächsten Starts. Ohne ORDNER öffnet das Programm den eigenen Ordner, wenn\n"
           "er eine Bibliothek ist (er enthält datasheet_config.ini oder filelist.txt, oder\n"
           "er ist beschreibbar und kein Systemordner), sonst die zuletzt benutzte Bibliothek;\n"
           "beim ersten Start fragt es nach dem Ordner.\n"
           "\n"
           "  -h, --help     diese Hilfe zeigen\n"
           "      --version  die Version zeigen\n"
           "\n"
           "Die zuletzt benutzte Bibliothek steht in $XDG_CONFIG_HOME/datenblatt/datenblatt.conf\n"
           "(ohne XDG_CONFIG_HOME in ~/.config/datenblatt/datenblatt.conf). Mehr in datenblatt(1).\n";
}

std::optional<std::string> chooseFolderWithDialog(const std::string& startFolder)
{
    QFileDialog dialog(nullptr, QString::fromUtf8(kChooserTitle), pathToQt(startFolder));
    dialog.setObjectName(QStringLiteral("LibraryChooser"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The desktop's own chooser would speak the user's language; the program speaks German.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return pathFromQt(dialog.selectedFiles().constFirst());
}

}  // namespace dsl::ui
