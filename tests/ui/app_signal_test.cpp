// The program itself, started as a user starts it, ended by a signal: SIGTERM (a logout, `kill`)
// and SIGINT (Ctrl+C) close the window as the user would, so what the watch saw is saved.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#ifndef DSL_APP_PATH
#error "DSL_APP_PATH names the program under test"
#endif

class AppSignalTest : public QObject
{
    Q_OBJECT

private slots:
    void aSignalClosesTheWindowAndSavesWhatTheWatchSaw_data();
    void aSignalClosesTheWindowAndSavesWhatTheWatchSaw();
};

void AppSignalTest::aSignalClosesTheWindowAndSavesWhatTheWatchSaw_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Fault seen: changes the watch saw in the ten seconds before a SIGTERM never reached
// filelist.txt, because the signal ended the program without its close.
void AppSignalTest::aSignalClosesTheWindowAndSavesWhatTheWatchSaw()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lib = dir.filePath(QStringLiteral("Bibliothek"));
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/Regler"))
            && QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    const auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4\n") > 0;
    };
    QVERIFY(touch(lib + QStringLiteral("/Regler/lm317.pdf")));
    const QString list = lib + QStringLiteral("/filelist.txt");
    const auto listed = [&](const char* name) {
        QFile f(list);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(name);
    };

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(DSL_APP_PATH), {lib});
    QVERIFY(program.waitForStarted());
    // The first start walks the library and saves the list; then the watch is on.
    QTRY_VERIFY_WITH_TIMEOUT(listed("lm317.pdf"), 60000);
    QTest::qWait(1500);
    // Two files, one after the other: the second falls into the pause between two saves.
    QVERIFY(touch(lib + QStringLiteral("/Regler/lm337.pdf")));
    QTest::qWait(1500);
    QVERIFY(touch(lib + QStringLiteral("/Regler/lm350.pdf")));
    QTest::qWait(1500);
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY2(program.waitForFinished(30000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(listed("lm337.pdf"));
    QVERIFY(listed("lm350.pdf"));
}

QTEST_GUILESS_MAIN(AppSignalTest)

#include "app_signal_test.moc"
