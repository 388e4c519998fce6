// datenblatt [FOLDER]: the window on the datasheet library in FOLDER; without one, the program's
// own folder when it is a library, else the library used last or, at the first start, one the
// user picks.

#include "index/library_choice.h"
#include "platform/error.h"
#include "ui/common/browser.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/program_start.h"

#include <QApplication>
#include <QIcon>
#include <QProcess>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef DSL_VERSION
#error "DSL_VERSION comes from the project's version in CMake"
#endif
#ifndef DSL_INSTALL_DATA_FROM_BIN
#error "DSL_INSTALL_DATA_FROM_BIN comes from the install folders in CMake"
#endif

namespace {

std::vector<std::string> argumentsAfterName(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// Prints the answer to --help or --version, or a usage error; returns the exit status, or
// std::nullopt when the program is to run.
std::optional<int> answerWithoutWindow(const dsl::ui::StartArguments& parsed)
{
    switch (parsed.action) {
    case dsl::ui::StartArguments::Action::Help:
        std::fputs(dsl::ui::helpText().c_str(), stdout);
        return 0;
    case dsl::ui::StartArguments::Action::Version:
        std::fputs("datenblatt " DSL_VERSION "\n", stdout);
        return 0;
    case dsl::ui::StartArguments::Action::Usage:
        std::fprintf(stderr,
                     "datenblatt: %s\nAufruf: datenblatt [ORDNER]; mehr mit datenblatt --help\n",
                     parsed.problem.c_str());
        return 2;
    case dsl::ui::StartArguments::Action::Run:
        break;
    }
    return std::nullopt;
}

// Options that the QApplication takes out of argv itself; with one of them on the command line,
// the arguments are judged only after it has.
bool hasQtOption(const std::vector<std::string>& args)
{
    static const std::set<std::string> kQtOptions = {"platform",
                                                     "platformpluginpath",
                                                     "platformtheme",
                                                     "plugin",
                                                     "qwindowgeometry",
                                                     "qwindowicon",
                                                     "qwindowtitle",
                                                     "reverse",
                                                     "session",
                                                     "style",
                                                     "stylesheet",
                                                     "widgetcount",
                                                     "display",
                                                     "geometry",
                                                     "name",
                                                     "title",
                                                     "visual",
                                                     "nograb",
                                                     "dograb",
                                                     "sync",
                                                     "qmljsdebugger"};
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        const std::size_t start = arg.rfind("--", 0) == 0 ? 2 : 1;
        if (arg.size() > start && arg.front() == '-'
            && kQtOptions.count(arg.substr(start, arg.find('=') - start)) != 0) {
            return true;
        }
    }
    return false;
}

QIcon programIcon()
{
    QIcon fallback;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        fallback.addFile(QStringLiteral(":/datenblatt/icons/%1.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QString::fromLatin1(dsl::ui::kDesktopFileName), fallback);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before Qt, so that --help, --version and a wrong command line are answered without a
    // display.
    const std::vector<std::string> rawArgs = argumentsAfterName(argc, argv);
    const dsl::ui::StartArguments early = dsl::ui::parseStartArguments(rawArgs);
    if (early.action != dsl::ui::StartArguments::Action::Run && !hasQtOption(rawArgs)) {
        return *answerWithoutWindow(early);
    }

    dsl::ui::prepareProcess();
    QApplication app(argc, argv);
    dsl::ui::prepareApplication();
    QApplication::setWindowIcon(programIcon());

    // The QApplication has taken its own options (-platform, -style, ...) out of argv; the rest
    // is kept as bytes, so a folder name that is not UTF-8 still opens.
    const dsl::ui::StartArguments parsed = dsl::ui::parseStartArguments(argumentsAfterName(argc, argv));
    if (const std::optional<int> status = answerWithoutWindow(parsed)) {
        return *status;
    }

    dsl::LibraryStart start;
    start.executableDir = dsl::ui::pathFromQt(QCoreApplication::applicationDirPath());
    start.argument = parsed.folder;
    start.settingsDir = dsl::defaultSettingsDir();
    start.installDataDir = DSL_INSTALL_DATA_FROM_BIN;
    dsl::LibraryChoiceHooks hooks;
    hooks.chooseFolder = dsl::ui::chooseFolderWithDialog;
    hooks.tell = [](const std::string& message) {
        dsl::ui::showErrorBox(nullptr, message);
    };

    std::optional<dsl::LibraryChoice> choice;
    try {
        choice = dsl::chooseLibrary(start, hooks);
    } catch (const dsl::Error& e) {
        std::fprintf(stderr, "datenblatt: %s\n", e.what());
        dsl::ui::showErrorBox(nullptr, e.what());
        return 2;
    }
    if (!choice) {
        return 0;
    }

    // The window first; the library loads behind it.
    dsl::ui::TFormFiledir form(choice->folder, dsl::ui::IndexLoad::InBackground);
    dsl::ui::setUpMainWindow(form);
    dsl::ui::closeOnTerminationSignals(form);
    // A library renamed while the window runs opens at its new place in a new start.
    QObject::connect(
        &form, &dsl::ui::TFormFiledir::openLibraryElsewhere, &form, [&form](const QString& folder) {
            if (QProcess::startDetached(QCoreApplication::applicationFilePath(), {folder})) {
                form.close();
            }
        });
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
