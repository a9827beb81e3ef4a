/*
 * Serves HTTP/1.1 from an IPv4 socket with one acceptor thread and one thread per accepted
 * connection. The constructor binds, learns its port and starts acceptLoop, which hands each new
 * socket to serve; serve parses a request, records it, asks the handler and writes the reply, then
 * loops for the next request on the same connection. The handler runs on those connection threads,
 * so with several connections it can run concurrently and must guard what it shares. m_ covers the
 * recorded requests and the connection and thread lists, while stopping_ is polled in short waits
 * so that the destructor can join the threads.
 */
#include "StandInServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace zanifa::testing {

// One accepted connection. ssl stays null for plain TCP, and both methods choose their I/O by it.
// The struct has no destructor: the server frees ssl and closes fd once the threads are joined.
struct StandInServer::Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    std::atomic<bool> closed{false};

    // Waits up to 100 ms for bytes; returns >0 bytes read, 0 on timeout, -1 when closed.
    long readSome(char* buf, size_t n) {
        // Bytes OpenSSL has already decrypted no longer make the socket readable, so polling first
        // would wait although data is at hand.
        if (!ssl || SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 100);
            if (r == 0) return 0;
            if (r < 0) return -1;
        }
        long got = ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : ::recv(fd, buf, n, 0);
        // An orderly end of stream reads as 0; it is turned into -1 here so that 0 can keep
        // meaning a timeout.
        return got > 0 ? got : -1;
    }
    bool writeAll(const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            // SSL_write takes an int length, so a piece is capped at 1 MiB. On the plain branch
            // MSG_NOSIGNAL turns a vanished peer into a failed send instead of a SIGPIPE that ends
            // the process.
            long w = ssl ? SSL_write(ssl, data.data() + off, static_cast<int>(std::min<size_t>(data.size() - off, 1 << 20)))
                         : ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (w <= 0) return false;
            off += static_cast<size_t>(w);
        }
        return true;
    }
};

StandInServer::StandInServer(Handler handler, const Tls* tls, const std::string& address) : handler_(std::move(handler)) {
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("stand-in: cannot load the certificate");
        }
        sslCtx_ = ctx;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("stand-in: bad address");
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
        throw std::runtime_error("stand-in: cannot listen");
    }
    // The port was left at zero in addr, so the kernel picked a free one; getsockname reads it
    // back.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread reads listenFd_ and, through serve, sslCtx_.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: the acceptor ends first so that no worker is added any more, then the workers
// are joined, and after that the sockets and TLS objects they used are released.
StandInServer::~StandInServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    // Joined outside the lock, since a worker takes m_ to record its request and would otherwise
    // wait for the destructor that waits for it.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(m_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    for (auto& c : conns_) {
        if (c->ssl) SSL_free(c->ssl);
        if (c->fd >= 0) ::close(c->fd);
    }
    if (sslCtx_) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

// Returns a copy, so a test can walk it while connections go on recording.
std::vector<StandInServer::Request> StandInServer::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}

void StandInServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms limit lets the loop look at stopping_ again when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        int number = ++connections_;
        std::lock_guard<std::mutex> g(m_);
        conns_.push_back(conn);
        workers_.emplace_back([this, conn, number] { serve(conn, number); });
    }
}

void StandInServer::serve(std::shared_ptr<Conn> conn, int number) {
    if (sslCtx_) {
        conn->ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
        SSL_set_fd(conn->ssl, conn->fd);
        if (SSL_accept(conn->ssl) != 1) return;
    }
    // Holds bytes read past the current request too, so a request sent early is served on the next
    // turn.
    std::string buf;
    char chunk[65536];
    auto idleSince = std::chrono::steady_clock::now();
    // Reads until buf holds at least want bytes; false means stopping, closed or idle too long.
    // The idle limit applies just while buf is empty, so a half-received request is not cut off.
    auto fill = [&](size_t want) {
        while (buf.size() < want) {
            if (stopping_) return false;
            long n = conn->readSome(chunk, sizeof chunk);
            if (n < 0) return false;
            const double idle = idleClose_.load();
            if (n == 0 && buf.empty() && idle > 0 &&
                std::chrono::steady_clock::now() - idleSince > std::chrono::duration<double>(idle)) {
                ::shutdown(conn->fd, SHUT_RDWR);
                return false;
            }
            buf.append(chunk, static_cast<size_t>(n));
        }
        return true;
    };
    for (;;) {
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(buf.size() + 1)) return;
        }
        Request req;
        req.connection = number;
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // For "GET /v1/models HTTP/1.1" sp1 is 3 and sp2 is 14, so the path is the 10 characters
        // from index 4.
        size_t sp1 = first.find(' ');
        size_t sp2 = first.find(' ', sp1 + 1);
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            pos = e + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            size_t v = line.find_first_not_of(' ', colon + 1);
            // A repeated header keeps its last value.
            req.headers[name] = v == std::string::npos ? std::string() : line.substr(v);
        }
        size_t length = req.has("content-length") ? std::stoul(req.header("content-length")) : 0;
        if (!fill(length)) return;
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        {
            // Recorded before the handler runs, so a delayed or stalled request is already visible
            // in requests(); the lock is released first, so the handler may call that too.
            std::lock_guard<std::mutex> g(m_);
            requests_.push_back(req);
        }

        Reply reply = handler_(req);
        if (reply.delay > 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(reply.delay);
            while (!stopping_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // Sent ahead of the stall and reset branches, so either can follow a partial answer.
        if (!reply.raw.empty()) conn->writeAll(reply.raw);
        if (reply.stall) {
            while (!stopping_ && conn->readSome(chunk, sizeof chunk) >= 0) {
            }
            return;
        }
        if (reply.reset) {
            // Lingering with a zero timeout makes close send RST instead of an orderly FIN.
            linger abort{1, 0};
            ::setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            std::lock_guard<std::mutex> g(m_);
            ::close(conn->fd);
            // Keeps the destructor from closing this number again, which may by then belong to
            // another socket.
            conn->fd = -1;
            return;
        }
        if (!reply.raw.empty()) {
            ::shutdown(conn->fd, SHUT_RDWR);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Stand-in\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        if (reply.body.size() > 0) out += "Content-Type: application/json\r\n";
        for (const auto& h : reply.headers) out += h + "\r\n";
        if (reply.close) out += "Connection: close\r\n";
        out += "\r\n";
        // A HEAD reply still announces the body's length but leaves the body out.
        if (req.method != "HEAD") out += reply.body;
        if (!conn->writeAll(out) || reply.close) {
            ::shutdown(conn->fd, SHUT_RDWR);
            return;
        }
        idleSince = std::chrono::steady_clock::now();
    }
}

std::string StandInServer::chatAnswer(const std::string& content) {
    // The extra pair of braces around the index and message pairs makes choices an array of one
    // object.
    nlohmann::json j = {{"id", "x"}, {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
    return j.dump();
}

// Binds to port 0 without listening, notes the port the kernel chose and closes the socket, so a
// connection there is refused.
int StandInServer::closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace zanifa::testing
