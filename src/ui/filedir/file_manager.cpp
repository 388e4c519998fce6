/*
 * Shows a file in the desktop's file manager through an asynchronous D-Bus call, with xdg-open on
 * the folder as the fallback. The fallback runs at once when there is no session bus, or later
 * when the call's reply is an error.
 */
#include "ui/filedir/file_manager.h"

#include "platform/text.h"
#include "ui/common/qt_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace dsl::ui {

namespace {

void openFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        return;
    }
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder}, folder);
}

}  // namespace

void showInFileManager(const std::string& path, QObject* context)
{
    const QString folder = pathToQt(folderPart(path));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    const QString uri = path.empty() ? QString() : localFileUrl(path).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    // The call returns at once and the watcher receives the reply. As a child of the context it is
    // deleted with it, and then the fallback no longer runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    // The folder is captured by value because this function has returned by the time the reply
    // arrives.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
            // No file manager on the bus (or it failed): the folder in whatever opens folders.
            if (w->isError()) {
                openFolder(folder);
            }
            w->deleteLater();
        });
}

}  // namespace dsl::ui
