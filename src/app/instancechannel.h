#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

// What a later start of the tray program asks of the copy that runs, over a
// local server only this user can reach (a socket in the user's private
// folder; a named pipe admitting this user on Windows). Each request is one
// line of text; a new request is one more entry in Request and in the table
// of words in instancechannel.cpp, and one more case where requests are
// carried out.
namespace instance {

enum class Request
{
    Show, // bring up the connect window (a second start)
    Quit, // end as the tray menu's Quit does (--quit)
};

// The line that carries `request`, with its line end.
QByteArray encode(Request request);
// The request a line carries (with or without its line end); nullopt for
// anything else.
std::optional<Request> decode(const QByteArray& line);

// The running copy's end: listens on the guard's name and reports each
// request that comes in. Its owner must hold the instance guard, so that a
// socket left behind by a copy that was killed can be removed.
class Server : public QObject
{
    Q_OBJECT
public:
    explicit Server(const QString& name, QObject* parent = nullptr);
    bool listen();

Q_SIGNALS:
    void requested(instance::Request request);

private:
    void accept();
    void read(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server;
};

// The later start's end. Connects to the running copy (which may still be
// starting up: tried again until `deadline`) and sends `request`. True when
// the request was handed over.
bool send(const QString& name, Request request, const QDeadlineTimer& deadline);

// Sends Quit and waits until the running copy has closed its end (it ended)
// or `deadline` passes. True when it closed in time.
bool sendAndWaitForEnd(const QString& name, Request request, const QDeadlineTimer& deadline);

} // namespace instance
