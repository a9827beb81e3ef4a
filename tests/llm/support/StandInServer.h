#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zanifa::testing {

// A small HTTP/1.1 service on 127.0.0.1 for tests and benchmarks: it records every request and
// answers with what the handler says. Keep-alive is honoured; optionally speaks TLS.
class StandInServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
        int connection = 0;  // 1-based number of the accepted connection it came on

        bool has(const std::string& name) const { return headers.count(name) > 0; }
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::string> headers;  // extra "Name: value" lines
        double delay = 0;                  // seconds before answering
        bool stall = false;                // never answer (or say no more than raw); hold the connection until stopped
        std::string raw;                   // when set, sent as is instead of an HTTP response, then closed
        bool close = false;                // close the connection after answering
        bool reset = false;                // reset the connection (RST) instead of answering
    };

    using Handler = std::function<Reply(const Request&)>;

    struct Tls {
        std::string certFile;
        std::string keyFile;
    };

    // Listens on the loopback address given (any of 127.0.0.0/8).
    explicit StandInServer(Handler handler, const Tls* tls = nullptr, const std::string& address = "127.0.0.1");
    ~StandInServer();

    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int port() const { return port_; }
    // Closes a kept-alive connection that stays idle this long, as services do (0: never).
    void setIdleClose(double seconds) { idleClose_ = seconds; }
    std::vector<Request> requests() const;
    int connections() const { return connections_.load(); }

    // A JSON chat-completions answer whose first choice carries the content.
    static std::string chatAnswer(const std::string& content);
    // A port on 127.0.0.1 where nothing listens.
    static int closedPort();

private:
    struct Conn;
    void acceptLoop();
    void serve(std::shared_ptr<Conn> conn, int number);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    void* sslCtx_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<double> idleClose_{0};
    mutable std::mutex m_;
    std::vector<Request> requests_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace zanifa::testing
