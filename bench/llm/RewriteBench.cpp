// Sequential rewrite calls against a local HTTPS stand-in, with the shared connection reused
// and with a fresh connection forced; the first call after a pause longer than the stand-in
// keeps idle connections, with and without a connection prepared; and the wall time of the
// built-in self-test.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "OpenAILLM.h"
#include "StandInServer.h"

namespace {

namespace fs = std::filesystem;
using zanifa::testing::StandInServer;

// A local HTTPS server together with the client settings that reach it. The order of construction
// matters: the certificate files come first, then the server that uses them, then the address with
// the server's port.
struct Stand {
    fs::path dir;
    std::unique_ptr<StandInServer> server;
    zanifa::APIConfig cfg;
    zanifa::HttpOptions options;

    Stand() {
        // The process id keeps two benchmark runs at the same time from writing over each other's
        // files.
        dir = fs::temp_directory_path() / ("zanifa-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Clients compare the host name with subjectAltName, so it has to be the localhost used in
        // baseURL. With -nodes the key has no passphrase, and the server can load it without
        // asking.
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                          "-addext subjectAltName=DNS:localhost -keyout '" + (dir / "key.pem").string() +
                          "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
        StandInServer::Tls tls{(dir / "cert.pem").string(), (dir / "key.pem").string()};
        server = std::make_unique<StandInServer>(
            [](const auto&) { return StandInServer::Reply{.status = 200, .body = StandInServer::chatAnswer("Hello, world.")}; }, &tls);
        cfg.baseURL = "https://localhost:" + std::to_string(server->port()) + "/v1";
        cfg.model = "bench/model";
        cfg.prompt = "Fix it.";
        cfg.timeout = 15;
        cfg.apiKey = "sk-bench";
        // A self-signed certificate is its own issuer, so the client is told to accept this very
        // file as its authority.
        options.caFile = (dir / "cert.pem").string();
    }
    ~Stand() {
        // The server stops before its certificate and key are removed.
        server.reset();
        fs::remove_all(dir);
    }
};

// One server for all the benchmarks that need it, made on first use; generating the RSA key is
// thus paid once and outside the loops.
Stand& stand() {
    static Stand s;
    return s;
}

void rewriteCalls(benchmark::State& state, bool fresh) {
    Stand& s = stand();
    zanifa::HttpOptions o = s.options;
    o.freshConnection = fresh;
    zanifa::OpenAILLM llm([&s] { return s.cfg; }, o);
    zanifa::CancelToken token;
    // Opens the shared connection before counting starts. With reuse the counter should then stay
    // at 0, while forced fresh connections should add one for each of the 20 calls.
    if (!llm.rewrite("warm up", token).ok()) state.SkipWithError("stand-in did not answer");
    int before = s.server->connections();
    for (auto _ : state) {
        zanifa::LLMReply r = llm.rewrite("hello world", token);
        if (!r.ok()) state.SkipWithError("call failed");
    }
    state.counters["connections"] = s.server->connections() - before;
}

// The stand-in drops connections idle for 2 s; each round pauses 5 s (when the messenger
// gains focus, prepare() runs; the user's Enter comes 0.3 s later) and times the next call.
void firstAfterPause(benchmark::State& state, bool prepared) {
    Stand& s = stand();
    // Changes the server that the other benchmarks share, so the setting is put back to 0 at the
    // end.
    s.server->setIdleClose(2);
    zanifa::OpenAILLM llm([&s] { return s.cfg; }, s.options);
    zanifa::CancelToken token;
    if (!llm.rewrite("warm up", token).ok()) state.SkipWithError("stand-in did not answer");
    int before = s.server->connections();
    for (auto _ : state) {
        state.PauseTiming();
        // Both cases wait 5 seconds in all, as 4700 + 300 ms equals 5000 ms, which is well past
        // the 2 seconds after which the warm connection is dropped.
        std::this_thread::sleep_for(std::chrono::milliseconds(prepared ? 4700 : 5000));
        if (prepared) {
            llm.prepare();
            // Long enough for the handshake to a local server, and short enough that the prepared
            // connection is not dropped as idle before the call.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        state.ResumeTiming();
        if (!llm.rewrite("hello world", token).ok()) state.SkipWithError("call failed");
    }
    state.counters["connections"] = s.server->connections() - before;
    s.server->setIdleClose(0);
}

void BM_FirstFixAfterPause(benchmark::State& state) { firstAfterPause(state, false); }
void BM_FirstFixAfterPausePrepared(benchmark::State& state) { firstAfterPause(state, true); }
// Real time, because a call mostly waits for the network and uses little CPU. Five rounds already
// sleep for 25 seconds.
BENCHMARK(BM_FirstFixAfterPause)->Iterations(5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstFixAfterPausePrepared)->Iterations(5)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RewriteReused(benchmark::State& state) { rewriteCalls(state, false); }
void BM_RewriteFresh(benchmark::State& state) { rewriteCalls(state, true); }
BENCHMARK(BM_RewriteReused)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RewriteFresh)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef ZANIFA_BINARY
void BM_SelfTestWall(benchmark::State& state) {
    fs::path config = fs::temp_directory_path() / ("zanifa-bench-cfg-" + std::to_string(::getpid()));
    fs::create_directories(config);
    // The self-test runs without a display or session bus, and with an empty settings directory of
    // its own, so the user's desktop and settings do not affect the result.
    std::string cmd = "env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME='" + config.string() + "' '" +
                      ZANIFA_BINARY + "' --selftest >/dev/null";
    for (auto _ : state) {
        // The time covers the shell and the start of the process as well. Status 0 is what
        // --selftest gives when all its scenarios pass.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("self-test failed");
    }
    fs::remove_all(config);
}
BENCHMARK(BM_SelfTestWall)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
