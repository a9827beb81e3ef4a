// The sway backend's costs against a running sway: WAYLAND_DISPLAY and SWAYSOCK name it (a
// headless one: WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway).
// A bound Return goes to a binding and never to a window, so no application is needed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "DataControlClipboard.h"
#include "SwayBindings.h"
#include "SwayEvents.h"
#include "SwayIpc.h"
#include "SwayKeyRelay.h"
#include "VirtualKeyboard.h"
#include "WaylandConnection.h"

namespace zanifa {
namespace {

using Clock = std::chrono::steady_clock;

// Two Wayland connections, so that the benchmarks can play both sides: `ours` stands for the
// program, while `user` types the keys or owns the clipboard as a separate client would.
struct Desktop {
    std::unique_ptr<WaylandConnection> ours = WaylandConnection::open();
    std::unique_ptr<WaylandConnection> user = WaylandConnection::open();
    // getenv gives null for an unset variable, and the conditional keeps that null from reaching
    // connect().
    std::unique_ptr<SwayIpc> ipc = SwayIpc::connect(std::getenv("SWAYSOCK") ? std::getenv("SWAYSOCK") : "");
    // The three pointers may be null after a failed open, so a benchmark asks this before it
    // dereferences one of them.
    bool ready() const { return ours && user && ipc; }
};

// Opened on first use and then shared by the benchmarks, so the cost of connecting stays out of
// their loops. A failed open is not tried again within the process.
Desktop& desktop() {
    static Desktop d;
    return d;
}

void BM_ReturnToBindingEvent(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready()) return state.SkipWithError("no sway (WAYLAND_DISPLAY, SWAYSOCK)");
    std::mutex mutex;
    std::condition_variable arrived;
    int events = 0;
    // The callback refers to mutex, arrived and events by reference. They are declared before
    // `sway` and so destroyed after it, which keeps them alive as long as a callback can run.
    auto sway = SwayEvents::start(std::getenv("SWAYSOCK"), {[&](const SwayBinding&) {
                                                               std::lock_guard lock(mutex);
                                                               ++events;
                                                               arrived.notify_all();
                                                           },
                                                           {}, {}, {}});
    auto keyboard = VirtualKeyboard::create(*d.user);
    SwayBindings bindings(*d.ipc, "/tmp/zanifa-bench-bindings");
    // Has to precede the first press: the wait in the loop has no timeout and ends only when a
    // binding event comes in.
    bindings.set({"Return"});
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        // The count is read under the lock and the lock given up before the press, so the callback
        // can get in. If before is 4 and the event makes it 5 ahead of the wait, the predicate
        // already holds and wait() returns at once, so an early event is not lost.
        int before = events;
        auto start = Clock::now();
        lock.unlock();
        keyboard->press(XKB_KEY_Return, false);
        lock.lock();
        arrived.wait(lock, [&] { return events > before; });
        // The time runs from just before the unlock until this thread has woken up again, so it
        // includes the thread switch as well as sway's part.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
// UseManualTime makes the library report the seconds given to SetIterationTime instead of timing
// the loop body.
BENCHMARK(BM_ReturnToBindingEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Return → binding event → the seat's focus checked → the engine asked (here: swallow).
void BM_ReturnToDecision(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready()) return state.SkipWithError("no sway (WAYLAND_DISPLAY, SWAYSOCK)");
    std::mutex mutex;
    std::condition_variable decided;
    int decisions = 0;
    auto keyboard = VirtualKeyboard::create(*d.user);
    SwayBindings bindings(*d.ipc, "/tmp/zanifa-bench-bindings");
    // The relay asks its questions over a connection of its own, apart from the one that sets the
    // bindings.
    auto queries = SwayIpc::connect(std::getenv("SWAYSOCK"));
    SwayKeyRelay relay(*queries, bindings,
                       [&](const SwayBinding&, const SwayWindow&) {
                           std::lock_guard lock(mutex);
                           ++decisions;
                           decided.notify_all();
                           return true;
                       },
                       [](const SwayBinding&) { return true; },
                       [](uint32_t) { return std::string("Return"); });
    // The callback must be handed to start() before the object it asks for the focus exists. It
    // therefore captures this pointer by reference, and the pointer is filled in once start() has
    // returned.
    SwayEvents* sway = nullptr;
    auto events = SwayEvents::start(std::getenv("SWAYSOCK"),
                                    {[&](const SwayBinding& b) { relay.onBinding(b, sway->focused()); }, {}, {}, {}});
    sway = events.get();
    // Tested before the loop, because the callback passes the focused window on to the relay and
    // the loop waits for a decision without a timeout.
    if (!sway->focused()) return state.SkipWithError("needs a focused window (start foot)");
    // Return is bound only now that `sway` is set, as the callback dereferences that pointer.
    relay.setKeys({"Return"});
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        // The same handshake as in BM_ReturnToBindingEvent, but counting decisions, so the
        // difference between the two results is what the relay adds.
        int before = decisions;
        auto start = Clock::now();
        lock.unlock();
        keyboard->press(XKB_KEY_Return, false);
        lock.lock();
        decided.wait(lock, [&] { return decisions > before; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ReturnToDecision)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_BindAndUnbind(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready()) return state.SkipWithError("no sway (WAYLAND_DISPLAY, SWAYSOCK)");
    SwayBindings bindings(*d.ipc, "/tmp/zanifa-bench-bindings");
    // The argument is the number of keys, 1 or 8, which shows how the cost grows with the size of
    // the set.
    const std::set<std::string> keys = state.range(0) == 1
        ? std::set<std::string>{"Return"}
        : std::set<std::string>{"Return", "Shift+Return", "Ctrl+Return", "Mod1+Return", "Mod4+Return",
                                "KP_Enter", "Escape", "Ctrl+Mod1+r"};
    for (auto _ : state) {
        bindings.set(keys);
        // Emptying the set makes the next iteration bind all its keys anew; the reported time
        // therefore covers one bind and one unbind together.
        bindings.set({});
    }
}
BENCHMARK(BM_BindAndUnbind)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Four types and a 200 KB picture, as another program offers them.
std::unique_ptr<DataControlClipboard> anotherProgramCopies(WaylandConnection& connection) {
    auto other = DataControlClipboard::create(connection);
    std::string png(200 * 1024, '\0');
    // The fixed seed gives the same 204,800 bytes in each run, so results can be compared. The
    // cast keeps the low 8 bits of each number.
    std::mt19937 gen(1);
    for (char& c : png) c = static_cast<char>(gen());
    DataControlSnapshot content{false, {{"text/plain;charset=utf-8", "Привет, world"},
                                        {"text/html", "<b>Привет</b>, world"},
                                        {"UTF8_STRING", "Привет, world"},
                                        {"image/png", png}}};
    other->clear();
    other->restore(content);
    // On Wayland the offering client itself serves the data when somebody pastes, so the caller
    // has to hold on to the returned object for as long as the content is needed.
    return other;
}

// A run's clipboard work: save, put the text there, restore.
void BM_ClipboardSaveRestore(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready()) return state.SkipWithError("no sway (WAYLAND_DISPLAY, SWAYSOCK)");
    auto ours = DataControlClipboard::create(*d.ours);
    auto other = anotherProgramCopies(*d.user);
    for (auto _ : state) {
        auto saved = ours->save();
        ours->setString("the fix");
        // From the second iteration on, save() meets the content that this call put back, not the
        // first offer of `other`.
        ours->restore(*saved);
    }
}
BENCHMARK(BM_ClipboardSaveRestore)->Unit(benchmark::kMillisecond);

void BM_ClipboardSave(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready()) return state.SkipWithError("no sway (WAYLAND_DISPLAY, SWAYSOCK)");
    auto ours = DataControlClipboard::create(*d.ours);
    auto other = anotherProgramCopies(*d.user);
    // Nothing here takes the clipboard over, so each save reads from the other client again, the
    // 200 KB picture included.
    for (auto _ : state) benchmark::DoNotOptimize(ours->save());
}
BENCHMARK(BM_ClipboardSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zanifa

BENCHMARK_MAIN();
