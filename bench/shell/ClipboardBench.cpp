// The clipboard's share of a run on a running X server (DISPLAY): saving what another program
// offers, putting it back, and how soon a copy made by another program is in hand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SystemClipboard.h"

namespace fs = std::filesystem;
using namespace zanifa;

namespace {

// The same n and seed give the same bytes. The shifted term keeps the pattern from repeating every
// 256 bytes: with seed 1, byte 0 is 17 and byte 256 is 25.
std::string bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 17 + (i >> 5)) & 0xff);
    return s;
}

// clipboard_client owning the clipboard with these (target, bytes) pairs while it lives.
class Owner {
public:
    explicit Owner(const std::vector<std::pair<std::string, std::string>>& targets) {
        fs::path dir = fs::temp_directory_path() / ("zanifa-clip-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::vector<std::string> args = {ZANIFA_CLIPBOARD_CLIENT, "own"};
        for (size_t i = 0; i < targets.size(); ++i) {
            fs::path p = dir / std::to_string(i);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the client is started.
            std::ofstream(p, std::ios::binary) << targets[i].second;
            args.push_back(targets[i].first + "=" + p.string());
        }
        fs::path out = dir / "out";
        pid_ = fork();
        if (pid_ == 0) {
            freopen(out.c_str(), "w", stdout);
            std::vector<char*> argv;
            // execv wants pointers to writable characters and a null at the end. They point into
            // args, which stays alive until the new program replaces this one.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves out the exit handlers and the flushing
            // of buffers that the child inherited from the benchmark.
            _exit(127);
        }
        // The client reports through its redirected output, which is polled for the line "owned"
        // up to 500 times at 10 ms, so for about 5 seconds.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(out);
            std::string line;
            if (std::getline(in, line) && line == "owned") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Owner() {
        kill(pid_, SIGKILL);
        // Collects the killed child, as an Owner is made in each iteration and would otherwise
        // leave a zombie behind.
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

std::vector<std::pair<std::string, std::string>> fourTypesAndPng() {
    const std::string text = "Привет, мир — a line of text. ";
    return {{"UTF8_STRING", text},
            {"text/plain;charset=utf-8", text},
            {"text/html", "<b>" + text + "</b>"},
            {"text/uri-list", "file:///tmp/a.txt\r\n"},
            {"image/png", bytes(200 * 1024, 1)}};
}

// Times save() and restore() apart with its own clock readings. The library's figure also holds
// setString() and the end of the Owner, so the two counters are the ones to read.
void saveAndRestore(benchmark::State& state, const std::vector<std::pair<std::string, std::string>>& targets) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    SystemClipboard clip;
    for (auto _ : state) {
        state.PauseTiming();
        // A new owner for each iteration, because setString() and restore() take the clipboard
        // away from the one before.
        Owner owner(targets);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        std::optional<std::any> snap = clip.save();
        auto t1 = std::chrono::steady_clock::now();
        clip.setString("fixed");
        auto t2 = std::chrono::steady_clock::now();
        // An empty snapshot counts as a failure too and is never dereferenced.
        bool back = snap && clip.restore(*snap);
        auto t3 = std::chrono::steady_clock::now();
        if (!back) state.SkipWithError("not restored");
        state.counters["save_ms"] += std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["restore_ms"] += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    // The counters hold sums until here: 20 iterations that add up to 60 ms become 3 ms each.
    state.counters["save_ms"] /= double(state.iterations());
    state.counters["restore_ms"] /= double(state.iterations());
}

void BM_SaveRestoreFourTypesAndPng(benchmark::State& state) { saveAndRestore(state, fourTypesAndPng()); }
BENCHMARK(BM_SaveRestoreFourTypesAndPng)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SaveRestoreFiftyMegabytes(benchmark::State& state) {
    // 50 shifted left by 20 bits is 52,428,800 bytes, offered as a single type.
    saveAndRestore(state, {{"UTF8_STRING", std::string(size_t(50) << 20, 'x')}});
}
BENCHMARK(BM_SaveRestoreFiftyMegabytes)->Iterations(5)->Unit(benchmark::kMillisecond);

// Another program copies (takes the clipboard with a text) after a clear(): the time until the
// text is in hand, waiting for the change as the engine does.
void BM_CopyLatency(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    SystemClipboard zanifa;
    SystemClipboard app;  // another client on a connection of its own
    for (auto _ : state) {
        zanifa.clear();
        // Read after our own clear(), so that the clear is not taken for the copy, and before the
        // other client acts, so that its change is not missed.
        const int64_t before = zanifa.changeCount();
        app.setString("copied text");
        zanifa.waitForChange(before, 1);
        std::optional<std::string> text = zanifa.string();
        // The result of the wait is not looked at, since a change that did not come in time shows
        // up here. An empty optional is also unequal to the text.
        if (text != "copied text") state.SkipWithError("wrong text");
    }
}
BENCHMARK(BM_CopyLatency)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
