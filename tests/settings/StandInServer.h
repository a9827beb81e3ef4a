#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QTcpServer>

namespace zanifa::test {

// A tiny HTTP/1.1 service on 127.0.0.1 answering every request with what the handler returns.
class StandInServer : public QTcpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray headers;
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit StandInServer(Handler handler);
    QString baseURL() const;  // "http://127.0.0.1:<port>/v1"
    const QList<Request>& requests() const { return requests_; }

private:
    void serve(class QTcpSocket* socket);

    Handler handler_;
    QList<Request> requests_;
};

}  // namespace zanifa::test
