/*
 * Carries a start from the command line to a centred main window that also closes in order on a
 * signal. The functions are called separately, and their order matters: prepareProcess before the
 * QApplication exists, prepareApplication once it does, setUpMainWindow on a form already built.
 * Argument parsing and the help text use no Qt and so need no application object. The signal pipe
 * is the one piece of state kept between calls: the handler writes to it and the event loop drains
 * it.
 */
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
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace dsl::ui {

namespace {

// The handler only writes a byte into this pipe (all it may do); the event loop reads it.
int g_signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    // The byte's value carries nothing, since both signals ask for the same close. A write refused
    // because the pipe is full loses nothing either: unread bytes already wake the loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

void closeOnTerminationSignals(QWidget& window)
{
    // The read end doubles as the mark of an earlier call: once it is no longer -1, a further call
    // changes nothing. If the pipe can't be made, the signals keep the action they had. O_NONBLOCK
    // lets the drain loop below end at an empty pipe and keeps the handler from blocking.
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [target = QPointer<QWidget>(&window)] {
        char bytes[16];
        // Empties the pipe, or the notifier would fire again for the bytes left; several signals
        // in quick succession thus become one close.
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // A second signal ends the program at once, should the close be held up (a dialog).
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        if (target != nullptr) {
            target->close();
        }
    });

    // The handlers go in last, when the pipe and its reader are ready for the first signal.
    struct sigaction action
    {};

    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void installGermanQtTexts()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalog : {"qt_de", "qtwebengine_de"}) {
        // installTranslator takes no ownership, so the application object is the parent that keeps
        // a loaded catalogue alive.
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
    // May run long after this function has returned: the capture refers to the caller's form,
    // which also owns the dialog as its parent.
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
        // On an available area of 1920 x 1040 at (0, 0), a form of 800 x 600 lands at (560, 220).
        QRect frame(QPoint(0, 0), form.size());
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
}

StartArguments parseStartArguments(const std::vector<std::string>& args)
{
    // The first deciding argument from the left wins: "a --help" gives Help, but "a b --help"
    // gives Usage because of "b".
    StartArguments result;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            return {StartArguments::Action::Help, std::nullopt, {}};
        }
        if (!optionsEnded && arg == "--version") {
            return {StartArguments::Action::Version, std::nullopt, {}};
        }
        // Only the first "--" is dropped; a second one is taken as the folder's name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is no option and passes as a folder.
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
