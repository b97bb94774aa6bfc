#include "app/instancechannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcInstance)

namespace instance {

namespace {

struct Word
{
    Request request;
    const char* text;
};

// The words on the wire. Never change one: copies of different versions
// speak to each other across an upgrade.
constexpr Word words[] = {
    {Request::Show, "show"},
    {Request::Quit, "quit"},
};

// Longer lines are no request of ours: the connection is dropped.
constexpr int maxLine = 64;
// Between tries to reach a copy that holds the guard but does not listen yet.
constexpr int retryMs = 20;

bool connectTo(QLocalSocket& socket, const QString& name, const QDeadlineTimer& deadline)
{
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qBound(qint64(1), deadline.remainingTime(), qint64(200)))))
            return true;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(ulong(qMin(qint64(retryMs), deadline.remainingTime())));
    }
}

bool write(QLocalSocket& socket, Request request, const QDeadlineTimer& deadline)
{
    socket.write(encode(request));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() ||
            !socket.waitForBytesWritten(int(qMax(qint64(1), deadline.remainingTime()))))
            return false;
    }
    return true;
}

} // namespace

QByteArray encode(Request request)
{
    for (const Word& word : words) {
        if (word.request == request)
            return QByteArray(word.text) + '\n';
    }
    Q_UNREACHABLE();
    return QByteArray();
}

std::optional<Request> decode(const QByteArray& line)
{
    const QByteArray text = line.endsWith('\n') ? line.chopped(1) : line;
    for (const Word& word : words) {
        if (text == word.text)
            return word.request;
    }
    return std::nullopt;
}

Server::Server(const QString& name, QObject* parent)
    : QObject(parent), m_name(name), m_server(new QLocalServer(this))
{
    // Only this user reaches it: the socket file's mode on Unix, the pipe's
    // access list on Windows.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &Server::accept);
}

bool Server::listen()
{
    if (m_name.isEmpty())
        return false;
    if (m_server->listen(m_name))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // The socket of a copy that was killed; the guard is ours, so is the name.
        QLocalServer::removeServer(m_name);
        if (m_server->listen(m_name))
            return true;
    }
    qCWarning(lcInstance) << "cannot listen on" << m_name << "-" << m_server->errorString()
                          << "- a second start cannot reach this copy";
    return false;
}

void Server::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // What came before the connection was taken up.
        read(socket);
    }
}

void Server::read(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxLine + 1);
        if (const std::optional<Request> request = decode(line)) {
            // The connection stays open: the asking copy sees it close when
            // this one ends.
            Q_EMIT requested(*request);
        } else {
            qCWarning(lcInstance) << "an unknown request on the instance channel:" << line.left(maxLine);
        }
    }
    if (socket->bytesAvailable() > maxLine) {
        qCWarning(lcInstance) << "an overlong request on the instance channel - dropped";
        socket->abort();
    }
}

bool send(const QString& name, Request request, const QDeadlineTimer& deadline)
{
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    if (!connectTo(socket, name, deadline))
        return false;
    const bool sent = write(socket, request, deadline);
    socket.disconnectFromServer();
    return sent;
}

bool sendAndWaitForEnd(const QString& name, Request request, const QDeadlineTimer& deadline)
{
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    if (!connectTo(socket, name, deadline) || !write(socket, request, deadline))
        return false;
    while (socket.state() == QLocalSocket::ConnectedState) {
        if (deadline.hasExpired())
            return false;
        socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        socket.readAll();
    }
    return true;
}

} // namespace instance
