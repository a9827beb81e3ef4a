/*
 * Answers HTTP requests over loopback from the event loop of its own thread. Each new connection
 * passes its bytes to serve(), which waits for a complete request, records it, asks the handler
 * for a reply and closes the connection after sending it.
 */
#include "StandInServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace zanifa::test {

StandInServer::StandInServer(Handler handler) : handler_(std::move(handler)) {
    // Port 0 lets the system pick a free port, which baseURL() reads back with serverPort().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString StandInServer::baseURL() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(serverPort()); }

void StandInServer::serve(QTcpSocket* socket) {
    // A request can arrive in several pieces, each with its own readyRead, so the bytes so far are
    // kept in a property of the socket.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the length of the blank line's "\r\n\r\n": a 100-byte head with Content-Length 20
    // is complete at 124 bytes.
    if (buffer.size() < end + 4 + length) return;

    Request request;
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    request.headers = head + "\r\n";
    request.body = buffer.mid(end + 4, length);
    requests_.append(request);
    socket->setProperty("buffer", QByteArray());

    const Reply reply = handler_(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stand-in\r\n";
    out += "Content-Type: application/json\r\nConnection: close\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

}  // namespace zanifa::test
