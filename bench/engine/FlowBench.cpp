// The key decision as the tap thread makes it: Flow::handleKey with the program's own
// configuration provider (Prefs::flowConfig on a real settings file), for keys the tap grabs
// (Return, Shift+Return, Esc, the hotkey), idle, armed and while a run is busy; and the
// question which keys it would hold, as a desktop that grabs keys ahead asks it.
#include <benchmark/benchmark.h>

// The replaced operator new below pairs malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Flow.h"
#include "Prefs.h"

using namespace zanifa;

// Counts the calls of operator new in the whole process, whichever thread makes them. Relaxed
// order is enough, since no other data is published through the counter.
static std::atomic<int64_t> allocations{0};

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a lack of memory here, so an empty request
    // asks for one byte. The standard array form of new forwards to this function, so arrays are
    // counted as well.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc and has to go back through free, in the
// sized form below too.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Two different window ids let a case put its key either in the window of the run or outside it.
constexpr uint64_t chatWindow = 0x1200001, otherWindow = 0x1400001;
const char* const chatApp = "org.telegram.desktop";

// A world where a run gets its text at once and then waits in the model until released, so the
// engine stays busy as long as a case needs.
class HeldWorld : public Clipboard, public KeySender, public LLM, public HUDPresenter, public Platform {
public:
    std::optional<std::any> save() override { return std::any(0); }
    bool restore(const std::any&) override { return true; }
    void clear() override {}
    int64_t changeCount() override { return 0; }
    bool waitForChange(int64_t, double) override { return false; }
    std::optional<std::string> string() override { return std::nullopt; }
    std::optional<std::string> primaryString() override { return std::nullopt; }
    void setString(const std::string&) override {}
    bool waitForRead(double) override { return true; }
    void restoreAfterRead(std::any, double, std::function<void()>) override {}
    void selectAll() override {}
    void copy() override {}
    void paste() override {}
    void enter() override {}
    void collapseToEnd() override {}
    // Holds the run until release() or a cancellation is seen, for 60 seconds at most, and then
    // gives the cancelled reply in either case. The busy cases have to finish their calls within
    // that limit. Once released_ is set it stays set, so a later call returns at once.
    LLMReply rewrite(const std::string&, const CancelToken& cancel) override {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::seconds(60), [&] { return released_ || cancel.isCancelled(); });
        return LLMReply::failure(LLMError::cancelled());
    }
    void show(const std::string&, std::optional<double>) override {}
    void hide() override {}
    bool secureInput() override { return false; }
    // Nine words, well above the minWords of 3 that Settings stores, so the text is not too short
    // for a run.
    std::optional<std::string> axText() override { return "a message that is long enough to be proofread"; }
    // The same app and window that Busy uses for its first key, so the focus does not seem to move
    // during the run.
    Focus focus() override { return Focus{chatApp, chatWindow, false}; }
    std::optional<bool> focusEditable() override { return true; }
    void sleep(double) override {}
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void release() {
        // The flag changes under the mutex the waiter holds while it tests its predicate, so the
        // notification cannot fall between that test and the sleep.
        std::lock_guard<std::mutex> l(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
};

// A settings file like a user's: ten messengers, a custom prompt, one app switched off.
class Settings {
public:
    Settings() {
        // mkdtemp writes the final name into dir_ itself, which is why dir_ is a writable array
        // and not a pointer to a literal.
        if (!mkdtemp(dir_)) std::abort();
        // The new directory has to be in the environment before the Prefs calls below, so that
        // they work on this file and leave the user's settings alone.
        setenv("XDG_CONFIG_HOME", dir_, 1);
        Prefs::resetForTesting();
        Prefs::set("apps", {chatApp, "org.signal.Signal", "com.discordapp.Discord", "com.slack.Slack",
                            "im.riot.Element", "com.viber.Viber", "org.gnome.Fractal", "net.whatsapp.WhatsApp",
                            "Zenity", "org.kde.neochat"});
        Prefs::set("appsDisabled", {"com.viber.Viber"});
        Prefs::set("minWords", 3);
        Prefs::set("prompt", "A custom prompt that is long enough to make the file a realistic size.");
        // One call ahead of the measurements, so that work done only on the first read is not
        // timed.
        benchmark::DoNotOptimize(Prefs::flowConfig());
    }
    ~Settings() {
        // Prefs lets go of its state before the directory under it is deleted.
        Prefs::resetForTesting();
        std::filesystem::remove_all(dir_);
    }

private:
    // mkdtemp needs a template that ends in six X characters; with its terminator this one takes
    // 25 of the 32 bytes.
    char dir_[32] = "/tmp/zanifa-bench.XXXXXX";
};

constexpr int callsPerRun = 200'000;
const Mods hotkeyMods = Mods::of({Mods::command(), Mods::option()});

struct Key {
    int64_t code;
    Mods mods;
    Focus focus;
};

// Times each call of `call`, which says whether its answer was the expected one; `before` runs
// untimed ahead of each (to re-arm the window, say).
template <class Call, class Before>
void timeCalls(benchmark::State& state, Call call, Before before) {
    // Sized before the loop, so storing a time allocates nothing. It has room for one iteration of
    // callsPerRun calls, and allocs is divided by the same number below, so benchmarks that use
    // this function must be registered with Iterations(1).
    std::vector<int64_t> ns(callsPerRun);
    int64_t allocs = 0;
    for (auto _ : state) {
        for (int i = 0; i < callsPerRun; ++i) {
            before();
            // The counter is read outside the two clock readings, so its cost is not part of the
            // measured time.
            const int64_t a0 = allocations.load(std::memory_order_relaxed);
            const auto t0 = std::chrono::steady_clock::now();
            const bool expected = call();
            const auto t1 = std::chrono::steady_clock::now();
            allocs += allocations.load(std::memory_order_relaxed) - a0;
            // A wrong answer would mean that another path was timed than the one the case is named
            // for, so the whole benchmark is given up.
            if (!expected) {
                state.SkipWithError("unexpected answer");
                return;
            }
            ns[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        }
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_ns"] = static_cast<double>(ns[ns.size() / 2]);
    // With 200,000 sorted times the median is element 100,000 and this is element 198,000, which
    // has 1,999 entries after it.
    state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
    state.counters["allocs_per_call"] = static_cast<double>(allocs) / callsPerRun;
}

// The comparison with the expected verdict is part of the timed call; `before` is not.
template <class Before>
void measure(benchmark::State& state, Flow& flow, const Key& key, Verdict expected, Before before) {
    timeCalls(state, [&] { return flow.handleKey(key.code, key.mods, key.focus) == expected; }, before);
}

void measure(benchmark::State& state, Flow& flow, const Key& key, Verdict expected) {
    measure(state, flow, key, expected, [] {});
}

// The order of the members matters. The settings are in place before the flow that reads them
// through its provider, and destruction runs backwards, so the flow goes first and the settings
// file last. The one world fills all five roles the flow asks for.
struct Idle {
    Settings settings;
    std::shared_ptr<HeldWorld> world = std::make_shared<HeldWorld>();
    Flow flow{world, world, world, world, world, [] { return Prefs::flowConfig(); }, [](const std::string&) {}};
    ~Idle() {
        // Released before drain(), so that a run still held in rewrite() can come to its end.
        world->release();
        flow.drain();
    }
};

// A run started by Return in the chat window, waiting in the model.
struct Busy : Idle {
    // The Return without modifiers starts the run, which relies on chatApp being in the stored
    // list. The loop then spins until the engine reports itself busy, so that the first measured
    // call already meets a run in progress.
    Busy() {
        flow.handleKey(KeyCode::returnKey, Mods(), Focus{chatApp, chatWindow, false});
        while (!flow.isBusy()) {
        }
    }
};

// The provider's share of a key decision, to be held against the cases below. It has no answer to
// check and no allocation count, hence its own loop instead of timeCalls.
void BM_ProviderAlone(benchmark::State& state) {
    Settings settings;
    std::vector<int64_t> ns(callsPerRun);
    for (auto _ : state) {
        for (int i = 0; i < callsPerRun; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(Prefs::flowConfig());
            const auto t1 = std::chrono::steady_clock::now();
            ns[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        }
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_ns"] = static_cast<double>(ns[ns.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
}

void BM_ReturnUnlistedApp(benchmark::State& state) {
    Idle w;
    measure(state, w.flow, {KeyCode::returnKey, Mods(), {"org.mozilla.firefox", otherWindow}}, Verdict::pass);
}
void BM_ShiftReturnListedApp(benchmark::State& state) {
    Idle w;
    measure(state, w.flow, {KeyCode::returnKey, Mods::shift(), {chatApp, chatWindow}}, Verdict::pass);
}
void BM_EscIdle(benchmark::State& state) {
    Idle w;
    measure(state, w.flow, {KeyCode::escape, Mods(), {chatApp, chatWindow}}, Verdict::pass);
}
void BM_ReturnArmedSends(benchmark::State& state) {
    Idle w;
    // An unarmed Return in this window would start a run, as it does in Busy, so the app is armed
    // again before each call, outside the timed part.
    measure(state, w.flow, {KeyCode::returnKey, Mods(), {chatApp, chatWindow}}, Verdict::pass,
            [&] { w.flow.arm(chatApp); });
}
void BM_BusyHotkeySwallowed(benchmark::State& state) {
    Busy w;
    measure(state, w.flow, {15, hotkeyMods, {chatApp, chatWindow}}, Verdict::swallow);
}
void BM_BusyReturnInTheRunsWindow(benchmark::State& state) {
    Busy w;
    measure(state, w.flow, {KeyCode::returnKey, Mods(), {chatApp, chatWindow}}, Verdict::swallow);
}
// The same key as in the case above; only the focus differs, and with it the verdict turns from
// swallow to pass.
void BM_BusyReturnInAnotherWindow(benchmark::State& state) {
    Busy w;
    measure(state, w.flow, {KeyCode::returnKey, Mods(), {"org.mozilla.firefox", otherWindow}}, Verdict::pass);
}

// Checks how many keys come back, not which ones. The result is built and destroyed inside the
// timed call, so its allocations count.
void measureHold(benchmark::State& state, Flow& flow, const Focus& focus, size_t expected) {
    timeCalls(state, [&] { return flow.keysToHold(focus).keys.size() == expected; }, [] {});
}

void BM_HoldListedApp(benchmark::State& state) {
    Idle w;
    measureHold(state, w.flow, {chatApp, chatWindow}, 3);
}
void BM_HoldBusyInTheRunsWindow(benchmark::State& state) {
    Busy w;
    // One key more than in the idle case, so a change to the set of held keys shows up as an
    // unexpected answer in one of the two.
    measureHold(state, w.flow, {chatApp, chatWindow}, 4);
}

}  // namespace

// One iteration is already 200,000 calls. The time the library prints is for that whole loop,
// untimed preparation included; the figures per call are in the counters.
BENCHMARK(BM_ProviderAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReturnUnlistedApp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftReturnListedApp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReturnArmedSends)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyHotkeySwallowed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyReturnInTheRunsWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyReturnInAnotherWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldListedApp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldBusyInTheRunsWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
