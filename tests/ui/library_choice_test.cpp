// Which library the program opens: the executable's folder when it is a library, never a system
// folder, the FOLDER argument (remembered), the library used last, the first start's chooser
// (through the test hook, and the real dialog once); then the window on the chosen folder.

#include "index/library_choice.h"

#include "index/config.h"
#include "platform/error.h"
#include "support/temp_tree.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/program_start.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace dsl;
using namespace dsl::ui;

namespace {

// Decodes the bytes as UTF-8, so names such as "Meine Datenblätter" survive. The tests compare
// through it because QCOMPARE prints both QString values when they differ.
QString qs(const std::string& bytes)
{
    return QString::fromStdString(bytes);
}

// The chooser and the messages, recorded: the chooser answers from a queue (an empty answer
// stands for Cancel) and fails the test when asked more often than answers were given.
struct Hooks
{
    // The front element is the next answer. An element holding nullopt is a Cancel the test
    // planned; an empty queue means that no question was expected at all.
    std::deque<std::optional<std::string>> answers;
    // The start folder of each chooser call, stored before the queue is looked at, so a call that
    // was not expected is recorded too.
    std::vector<std::string> chooserStarts;
    std::vector<std::string> told;

    // The returned callbacks hold a pointer to this object, so it must stay alive and in place
    // while they are in use. Calling hooks() again on the same object keeps adding to the same
    // records.
    LibraryChoiceHooks hooks()
    {
        LibraryChoiceHooks h;
        h.chooseFolder = [this](const std::string& start) -> std::optional<std::string> {
            chooserStarts.push_back(start);
            // Taking the front of an empty deque is undefined. Returning nullopt here instead
            // would look like Cancel, and a needless question could go unnoticed.
            if (answers.empty()) {
                throw std::runtime_error("chooser asked once more than expected");
            }
            // Copied out first, because pop_front() destroys the element the reference points to.
            std::optional<std::string> answer = answers.front();
            answers.pop_front();
            return answer;
        };
        h.tell = [this](const std::string& message) {
            told.push_back(message);
        };
        return h;
    }
};

// The whole settings file as written, so a comparison also covers comments, the order of lines and
// the final newline. It adds the slash itself: pass the folder without one.
std::string settingsText(const std::string& settingsDir)
{
    return dsl::test::readFile(settingsDir + "/" + kSettingsFileName);
}

// Asks for existence only, not for read or write rights. access() follows links, so a link whose
// target is gone counts as absent.
bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

// Most slots follow one pattern: build a TempTree, describe the start in a LibraryStart
// (executable's folder, optional argument, settings folder, path of the installed data relative to
// the executable's folder), call chooseLibrary() with recording hooks, then check the folder, the
// messages and the settings file. A slot ending in _data supplies the rows for the slot of the
// same name, which QtTest runs once per row.
class LibraryChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void systemFolders_data();
    void systemFolders();
    void executableFolder_data();
    void executableFolder();
    void argumentOpensAndIsRemembered();
    void relativeArgumentIsResolved();
    void badArgument_data();
    void badArgument();
    void rememberedLibraryOpens();
    void vanishedRememberedLibraryAsksAgain();
    void firstStartAsksAndRemembers();
    void systemFolderChosenAsksAgain();
    void cancelledChooserOpensNothing();
    void unwritableSettingsStillOpen();
    void rewriteKeepsOtherSettings();
    void settingsFolderFollowsXdg();
    void realChooserHasItsTitle();
    void windowWritesIntoChosenLibraryOnly();
};

// The rows are plain path texts and the test creates none of them, so the expected answer must not
// depend on which folders this machine has.
void LibraryChoiceTest::systemFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("system");
    // The root has to match as a whole path only. Taken as a parent it would cover each absolute
    // path, and the rows expecting false could not hold.
    QTest::newRow("the root") << "/" << true;
    QTest::newRow("the program folder of a package") << "/usr/bin" << true;
    QTest::newRow("a trailing slash changes nothing") << "/usr/bin/" << true;
    QTest::newRow("local installations are the system's too") << "/usr/local/share/daten" << true;
    QTest::newRow("configuration") << "/etc" << true;
    QTest::newRow("variable data, its temp folder included") << "/var/tmp/bib" << true;
    QTest::newRow("a runtime folder") << "/run/user/1000" << true;
    // Here the exception has its edge: /run/media itself still belongs to the system like the rest
    // of /run, while /run/media/anna/STICK below it does not.
    QTest::newRow("the mount point of removable media itself") << "/run/media" << true;
    QTest::newRow("a USB stick under /run/media") << "/run/media/anna/STICK" << false;
    QTest::newRow("a USB stick under /media") << "/media/anna/STICK/Datenblaetter" << false;
    QTest::newRow("a home folder") << "/home/anna/Datenblaetter" << false;
    // Guards against comparing bare text: "/usrdaten" begins with "/usr", but its first path
    // component is a different name.
    QTest::newRow("a name that only starts like a system folder") << "/usrdaten" << false;
    QTest::newRow("an add-on folder") << "/opt/datenblatt" << false;
    QTest::newRow("the temporary folder") << "/tmp/bib" << false;
}

void LibraryChoiceTest::systemFolders()
{
    QFETCH(QString, folder);
    QFETCH(bool, system);
    QCOMPARE(isSystemFolder(folder.toStdString()), system);
}

void LibraryChoiceTest::executableFolder_data()
{
    // Files put into the executable's folder, and whether it then is the library.
    QTest::addColumn<QString>("file");
    // Whether the data folder of an installed program is created beside the executable's folder.
    QTest::addColumn<bool>("installation");
    QTest::addColumn<bool>("isLibrary");
    QTest::newRow("a folder holding datasheet_config.ini") << "datasheet_config.ini" << false << true;
    QTest::newRow("a folder holding filelist.txt") << "filelist.txt" << false << true;
    // An empty file name means that no file is written. The folder then counts as the library
    // simply because nothing marks it as part of an installation.
    QTest::newRow("a writable folder of nobody's installation") << "" << false << true;
    QTest::newRow("an installed program's folder") << "" << true << false;
    // Both signs at once: the library file outweighs the installation.
    QTest::newRow("an installed program's folder that holds a library") << "filelist.txt" << true << true;
}

// The settings name a usable library in each row. A wrong verdict on the executable's folder
// therefore shows up as the other folder and source, not as a question to the user.
void LibraryChoiceTest::executableFolder()
{
    QFETCH(QString, file);
    QFETCH(bool, installation);
    QFETCH(bool, isLibrary);
    dsl::test::TempTree tree;
    const std::string bin = tree.mkdir("prefix/bin");
    if (!file.isEmpty()) {
        // The file stays empty, since its presence alone has to decide.
        tree.write("prefix/bin/" + file.toStdString(), "");
    }
    if (installation) {
        // Matches the relative path given in the start below: from prefix/bin,
        // "../share/datenblatt" leads to prefix/share/datenblatt.
        tree.mkdir("prefix/share/datenblatt/demo");
    }
    const std::string remembered = tree.mkdir("Bibliothek");
    tree.write("config/datenblatt/datenblatt.conf", "Bibliothek=" + remembered + "\n");

    Hooks h;
    const LibraryStart start{bin, std::nullopt, tree.path("config/datenblatt"), "../share/datenblatt"};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    QVERIFY(choice.has_value());
    QCOMPARE(qs(choice->folder), qs(isLibrary ? bin : remembered));
    QCOMPARE(choice->source, isLibrary ? LibrarySource::ExecutableFolder : LibrarySource::Remembered);
    QVERIFY(h.chooserStarts.empty());
    QVERIFY(h.told.empty());
    // The portable use remembers nothing: the stick may be gone at the next start.
    QCOMPARE(qs(settingsText(tree.path("config/datenblatt"))), qs("Bibliothek=" + remembered + "\n"));
}

// The executable's folder holds datasheet_config.ini and would be a library by itself, so opening
// the other folder proves that the argument comes first.
void LibraryChoiceTest::argumentOpensAndIsRemembered()
{
    dsl::test::TempTree tree;
    const std::string bin = tree.mkdir("portable");
    tree.write("portable/datasheet_config.ini", "");
    const std::string library = tree.mkdir("Meine Datenblätter");
    Hooks h;
    const LibraryStart start{bin, library, tree.path("config/datenblatt"), "../share/datenblatt"};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    QVERIFY(choice.has_value());
    QCOMPARE(qs(choice->folder), qs(library));
    QCOMPARE(choice->source, LibrarySource::Argument);
    QCOMPARE(qs(settingsText(tree.path("config/datenblatt"))), qs("Bibliothek=" + library + "\n"));
    QVERIFY(h.told.empty());

    // The next start without an argument, from an installation, opens it again.
    const std::string installed = tree.mkdir("usr/bin");
    // Without this folder usr/bin would be a writable folder outside an installation, and would
    // itself be opened instead of the remembered library.
    tree.mkdir("usr/share/datenblatt");
    const LibraryStart next{installed, std::nullopt, tree.path("config/datenblatt"), "../share/datenblatt"};
    // The answer queue is still empty, so falling through to the chooser would throw here.
    const std::optional<LibraryChoice> again = chooseLibrary(next, h.hooks());
    QVERIFY(again.has_value());
    QCOMPARE(qs(again->folder), qs(library));
    QCOMPARE(again->source, LibrarySource::Remembered);
}

void LibraryChoiceTest::relativeArgumentIsResolved()
{
    // Relative to the current folder, and through a symbolic link: the real folder opens, so a
    // later start finds it however it was named.
    dsl::test::TempTree tree;
    const std::string library = tree.mkdir("bib");
    QVERIFY(::symlink(library.c_str(), tree.path("verweis").c_str()) == 0);
    // The current folder belongs to the whole process, so it is noted here and put back after the
    // loop for the tests that follow.
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(qs(tree.root())));
    for (const char* argument : {"./bib/../bib", "verweis"}) {
        Hooks h;
        // /usr/bin is a system folder and can't become the library itself. The tests below use it
        // the same way to rule out the portable case.
        const LibraryStart start{"/usr/bin", std::string(argument), tree.path("config"), {}};
        const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
        // Both rounds share this line, so the message names the argument that failed.
        QVERIFY2(choice.has_value(), argument);
        QCOMPARE(qs(choice->folder), qs(library));
    }
    QDir::setCurrent(old);
}

// The temp folder does not exist yet when the rows are made, hence the placeholder in both
// columns.
void LibraryChoiceTest::badArgument_data()
{
    QTest::addColumn<QString>("argument");  // "@" stands for the temp folder
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder that does not exist") << "@fehlt"
                                                  << "Den Ordner @fehlt gibt es nicht";
    QTest::newRow("a file, not a folder") << "@datei.pdf"
                                          << "@datei.pdf ist kein Ordner";
    QTest::newRow("a system folder")
        << "/usr/bin"
        << "Der Ordner /usr/bin gehört zum System und kann keine Datenblatt-Bibliothek sein";
    QTest::newRow("the root") << "/"
                              << "Der Ordner / gehört zum System und kann keine Datenblatt-Bibliothek sein";
}

// A bad argument ends in an Error. It is not replaced by the remembered library or the chooser,
// unlike a bad folder picked in the chooser, which leads to a second question.
void LibraryChoiceTest::badArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, message);
    dsl::test::TempTree tree;
    tree.write("datei.pdf", "%PDF");
    const QString root = qs(tree.root());
    Hooks h;
    // root ends in a slash, so with a root of /tmp/x/ the argument "@fehlt" becomes /tmp/x/fehlt.
    // replace() changes the fetched QString itself.
    const LibraryStart start{
        tree.mkdir("bin"), argument.replace(QLatin1Char('@'), root).toStdString(), tree.path("config"), {}};
    try {
        chooseLibrary(start, h.hooks());
        // Reached only when nothing was thrown; without it, a start that accepts the bad folder
        // would pass.
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message.replace(QLatin1Char('@'), root));
    }
    QVERIFY(h.chooserStarts.empty());
    // The settings folder must not even be created, or a refused folder might be remembered.
    QVERIFY(!exists(tree.path("config")));
}

void LibraryChoiceTest::rememberedLibraryOpens()
{
    dsl::test::TempTree tree;
    const std::string library = tree.mkdir("Bibliothek");
    // Written by hand, without the trailing slash and with a comment line before.
    tree.write("config/datenblatt.conf", "# von Hand\nBibliothek=" + tree.path("Bibliothek") + "\n");
    Hooks h;
    const LibraryStart start{"/usr/bin", std::nullopt, tree.path("config"), "../share/datenblatt"};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    QVERIFY(choice.has_value());
    // mkdir() returns the path with a trailing slash and path() does not add one, so the stored
    // ".../Bibliothek" has to come back as ".../Bibliothek/".
    QCOMPARE(qs(choice->folder), qs(library));
    QCOMPARE(choice->source, LibrarySource::Remembered);
    QVERIFY(h.chooserStarts.empty());
}

void LibraryChoiceTest::vanishedRememberedLibraryAsksAgain()
{
    dsl::test::TempTree tree;
    const std::string other = tree.mkdir("Neu");
    // The folder Stick is never created, which stands for a drive that is no longer plugged in.
    tree.write("config/datenblatt.conf", "Bibliothek=" + tree.path("Stick") + "\n");
    Hooks h;
    h.answers = {other};
    const LibraryStart start{"/usr/bin", std::nullopt, tree.path("config"), {}};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    QVERIFY(choice.has_value());
    QCOMPARE(qs(choice->folder), qs(other));
    QCOMPARE(choice->source, LibrarySource::Chosen);
    // One message carries both the reason and the request to choose; two separate ones would fail
    // here.
    QCOMPARE(int(h.told.size()), 1);
    QCOMPARE(QString::fromUtf8(h.told[0]),
             QString::fromUtf8("Die zuletzt benutzte Bibliothek lässt sich nicht öffnen: Den Ordner ")
                 + qs(tree.root())
                 + QStringLiteral("Stick gibt es nicht. Bitte den Ordner der Bibliothek wählen"));
    // The new folder replaces the old entry. A leftover line for Stick would break this
    // comparison.
    QCOMPARE(qs(settingsText(tree.path("config"))), qs("Bibliothek=" + other + "\n"));
}

void LibraryChoiceTest::firstStartAsksAndRemembers()
{
    dsl::test::TempTree tree;
    const std::string library = tree.mkdir("Bibliothek");
    const QByteArray oldHome = qgetenv("HOME");
    // Points the home folder into the temp tree, so the chooser's start folder is known and the
    // real home stays out of the test.
    qputenv("HOME", QByteArray::fromStdString(tree.root() + "home"));
    Hooks h;
    h.answers = {library};
    // The settings folder and its parent do not exist yet.
    const LibraryStart start{"/usr/bin", std::nullopt, tree.path("home/.config/datenblatt"), {}};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    // Restored before the checks, because a failing QVERIFY or QCOMPARE returns from the function
    // at once.
    qputenv("HOME", oldHome);
    QVERIFY(choice.has_value());
    QCOMPARE(qs(choice->folder), qs(library));
    QCOMPARE(choice->source, LibrarySource::Chosen);
    QCOMPARE(int(h.chooserStarts.size()), 1);
    // The chooser starts in the home folder, with a slash added that HOME itself does not have.
    QCOMPARE(qs(h.chooserStarts[0]), qs(tree.root() + "home/"));
    QVERIFY(h.told.empty());
    QCOMPARE(qs(settingsText(tree.path("home/.config/datenblatt"))), qs("Bibliothek=" + library + "\n"));
    // Masks out the one permission bit of interest: other users must not be able to read the newly
    // made settings folder.
    QCOMPARE(QFileInfo(qs(tree.path("home/.config/datenblatt"))).permissions() & QFileDevice::ReadOther,
             QFileDevice::Permissions());
}

void LibraryChoiceTest::systemFolderChosenAsksAgain()
{
    dsl::test::TempTree tree;
    const std::string library = tree.mkdir("Bibliothek");
    Hooks h;
    // Two answers for two questions: the first is refused with a message, the second accepted. A
    // third question would throw.
    h.answers = {std::string("/usr/share"), library};
    const LibraryStart start{"/usr/bin", std::nullopt, tree.path("config"), {}};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    QVERIFY(choice.has_value());
    QCOMPARE(qs(choice->folder), qs(library));
    QCOMPARE(int(h.chooserStarts.size()), 2);
    QCOMPARE(int(h.told.size()), 1);
    QCOMPARE(QString::fromUtf8(h.told[0]),
             QString::fromUtf8(
                 "Der Ordner /usr/share gehört zum System und kann keine Datenblatt-Bibliothek sein"));
}

void LibraryChoiceTest::cancelledChooserOpensNothing()
{
    dsl::test::TempTree tree;
    Hooks h;
    // One planned Cancel, not an empty queue: the chooser is asked once and gives no folder.
    h.answers = {std::nullopt};
    const LibraryStart start{"/usr/bin", std::nullopt, tree.path("config"), {}};
    // Cancel is an ordinary outcome, reported as an empty result and not as an Error.
    QVERIFY(!chooseLibrary(start, h.hooks()).has_value());
    QVERIFY(!exists(tree.path("config")));
}

void LibraryChoiceTest::unwritableSettingsStillOpen()
{
    // A file where the settings folder would go: no folder can be made there, not even by root.
    dsl::test::TempTree tree;
    // The settings path runs through this file as if it were a folder, so creating
    // config/datenblatt must fail whatever rights the user has.
    tree.write("config", "eine Datei");
    const std::string library = tree.mkdir("Bibliothek");
    Hooks h;
    const LibraryStart start{"/usr/bin", library, tree.path("config/datenblatt"), {}};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    // Failing to save the choice is only reported through tell(); the library opens all the same.
    QVERIFY(choice.has_value());
    QCOMPARE(qs(choice->folder), qs(library));
    QCOMPARE(int(h.told.size()), 1);
    QCOMPARE(QString::fromUtf8(h.told[0]),
             QStringLiteral("Datei ") + qs(tree.root())
                 + QString::fromUtf8("config/datenblatt/datenblatt.conf kann nicht erstellt werden; die "
                                     "Bibliothek wird beim nächsten Start nicht wieder geöffnet"));
    // The attempt to save must not have replaced or emptied the file that was in its way.
    QCOMPARE(qs(dsl::test::readFile(tree.path("config"))), QStringLiteral("eine Datei"));
}

void LibraryChoiceTest::rewriteKeepsOtherSettings()
{
    dsl::test::TempTree tree;
    const std::string library = tree.mkdir("Neu");
    // The old entry sits between a comment and an unrelated setting, so the result shows what
    // happens to the lines on both sides of it.
    tree.write("config/datenblatt.conf", "# Kommentar\nBibliothek=/alt/\nAnderes=1\n");
    Hooks h;
    const LibraryStart start{"/usr/bin", library, tree.path("config"), {}};
    QVERIFY(chooseLibrary(start, h.hooks()).has_value());
    // The old Bibliothek line is dropped and the new one goes to the end, while the other lines
    // keep their text and order.
    QCOMPARE(qs(settingsText(tree.path("config"))),
             qs("# Kommentar\nAnderes=1\nBibliothek=" + library + "\n"));
}

void LibraryChoiceTest::settingsFolderFollowsXdg()
{
    // Saved first because the environment is shared by the whole process. qgetenv() returns a null
    // array for an unset variable, which the restoring code at the end relies on.
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/anna");
    // The trailing slash must not be doubled when the folder name is added: "/srv/conf/" gives
    // "/srv/conf/datenblatt".
    qputenv("XDG_CONFIG_HOME", "/srv/conf/");
    QCOMPARE(qs(defaultSettingsDir()), QStringLiteral("/srv/conf/datenblatt"));
    // A relative value is ignored, as the base directory rules say.
    qputenv("XDG_CONFIG_HOME", "conf");
    QCOMPARE(qs(defaultSettingsDir()), QStringLiteral("/home/anna/.config/datenblatt"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(qs(defaultSettingsDir()), QStringLiteral("/home/anna/.config/datenblatt"));
    qunsetenv("HOME");
    // With neither variable set there is no place to derive, and the result is empty instead of
    // some relative path.
    QCOMPARE(qs(defaultSettingsDir()), QString());

    // The cache folder of files made afresh each time, by the same rules.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // HOME was unset just above and is needed again as the fallback for the cache folder.
    qputenv("HOME", "/home/anna");
    qputenv("XDG_CACHE_HOME", "/srv/cache");
    QCOMPARE(qs(defaultCacheDir()), QStringLiteral("/srv/cache/datenblatt"));
    qputenv("XDG_CACHE_HOME", "cache");
    QCOMPARE(qs(defaultCacheDir()), QStringLiteral("/home/anna/.cache/datenblatt"));
    qunsetenv("HOME");
    // XDG_CACHE_HOME still holds the relative "cache" here. It is ignored, and without HOME no
    // fallback is left.
    QCOMPARE(qs(defaultCacheDir()), QString());
    // An unset variable has to be unset again: qputenv() with a null array would leave it set but
    // empty, which is a different state.
    if (oldCache.isNull()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", oldCache);
    }
    qputenv("HOME", oldHome);
    if (oldXdg.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", oldXdg);
    }
}

void LibraryChoiceTest::realChooserHasItsTitle()
{
    dsl::test::TempTree tree;
    const std::string library = tree.mkdir("Bibliothek");
    QString title;
    QString startedIn;
    // Has to be queued before the dialog opens, because chooseFolderWithDialog() returns only once
    // the dialog is closed. The timer fires in the dialog's own event loop, and the locals
    // captured by reference are still alive then.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Title and folder are read before the folder is changed below, and compared only after
        // the dialog has closed.
        title = dialog->windowTitle();
        startedIn = dialog->directory().absolutePath();
        // With nothing typed, a folder chooser answers the folder it shows.
        dialog->setDirectory(pathToQt(library));
        // QFileDialog hides accept(); through QDialog it is the dialog's own.
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::optional<std::string> chosen = chooseFolderWithDialog(tree.root());
    QCOMPARE(title, QString::fromUtf8("Ordner der Datenblatt-Bibliothek wählen"));
    // absolutePath() gives no trailing slash while the root has one, so it is added for the
    // comparison.
    QCOMPARE(startedIn + QLatin1Char('/'), qs(tree.root()));
    QVERIFY(chosen.has_value());
    // Passing both paths through QDir removes a difference in trailing slashes, so only the folder
    // itself counts.
    QCOMPARE(QDir(pathToQt(*chosen)).absolutePath(), QDir(pathToQt(library)).absolutePath());
}

void LibraryChoiceTest::windowWritesIntoChosenLibraryOnly()
{
    // An installed program started from the menu: nothing may be written beside it.
    dsl::test::TempTree tree;
    const std::string bin = tree.mkdir("usr/bin");
    // Makes usr/bin part of an installation, so the start goes on to the remembered library.
    tree.mkdir("usr/share/datenblatt");
    const std::string library = tree.mkdir("Bibliothek");
    // A single section in a subfolder, which is the one entry expected in the index below.
    tree.write("Bibliothek/Regler/datenblatt_k.ini", "[LM317]\r\nDescr=Einstellbarer Regler\r\n");
    tree.write("config/datenblatt.conf", "Bibliothek=" + library + "\n");
    Hooks h;
    const LibraryStart start{bin, std::nullopt, tree.path("config"), "../share/datenblatt"};
    const std::optional<LibraryChoice> choice = chooseLibrary(start, h.hooks());
    QVERIFY(choice.has_value());

    std::vector<QString> errors;
    // Collects the error texts so the test can check that there were none. The sink refers to the
    // local vector and has to be removed before that goes out of scope.
    dsl::ui::testing::setErrorBoxSink([&](const QString& text) {
        errors.push_back(text);
    });
    {
        // The inner block destroys the window before the files are checked, with the sink still in
        // place, so anything written or reported on closing is covered too. The callback returns a
        // fixed time, independent of the clock.
        TFormFiledir form(choice->folder, [] {
            return std::string("01.02.2024 10:00:00");
        });
        QCOMPARE(qs(form.index().AppDir), qs(library));
        QCOMPARE(int(form.index().Entries.size()), 1);
    }
    dsl::ui::testing::setErrorBoxSink(nullptr);
    QVERIFY(errors.empty());
    QVERIFY(exists(library + config::kFileName));
    QVERIFY(exists(library + "filelist.txt"));
    // The executable's folder was created empty and must still be empty after the window has
    // opened and closed.
    QCOMPARE(int(dsl::test::folderEntries(bin).size()), 0);
}

// Supplies main() with a QApplication, which the dialog and window tests need. The .moc include
// below is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(LibraryChoiceTest)
#include "library_choice_test.moc"
