#pragma once

// A plain HTTP listener for the window tests: it answers every request with a small page and
// records the first line of each, so a test sees what the browser fetched, and what not.

#include <QHostAddress>
#include <QNetworkInterface>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace dsl::test {

// Counts every connection and what was asked first on it.
class Listener : public QObject
{
public:
    // On a non-loopback IPv4 address of this machine; false when it has none.
    bool listenBeyondLoopback()
    {
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol && m_server.listen(a, 0)) {
                connect(&m_server, &QTcpServer::newConnection, this, &Listener::take);
                return true;
            }
        }
        return false;
    }

    // On 127.0.0.1.
    bool listenOnLoopback()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Listener::take);
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    // "address:port".
    QString base() const
    {
        return QStringLiteral("%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
    }

    QStringList requests;
    int connections = 0;

private:
    void take()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++connections;
            const auto answer = [this, socket] {
                const QByteArray head = socket->readAll();
                requests << QString::fromLatin1(head.left(head.indexOf('\r')));
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>ok</html>");
                socket->disconnectFromHost();
            };
            connect(socket, &QTcpSocket::readyRead, this, answer);
            if (socket->bytesAvailable() > 0) {
                answer();
            }
        }
    }

    QTcpServer m_server;
};

}  // namespace dsl::test
