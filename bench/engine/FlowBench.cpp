#include <benchmark/benchmark.h>

// The replaced operator new below pairs malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "Flow.h"

using namespace zanifa;

// Counts heap allocations, to tell the engine's own from those of the configuration provider.
static std::atomic<int64_t> allocations{0};

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A world that does nothing, so only the decision itself is measured.
class QuietWorld : public Clipboard, public KeySender, public LLM, public HUDPresenter, public Platform {
public:
    std::optional<std::any> save() override { return std::any(); }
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
    LLMReply rewrite(const std::string&, const CancelToken&) override { return LLMReply::failure(LLMError::network()); }
    void show(const std::string&, std::optional<double>) override {}
    void hide() override {}
    bool secureInput() override { return false; }
    std::optional<std::string> axText() override { return std::nullopt; }
    Focus focus() override { return {}; }
    std::optional<bool> focusEditable() override { return std::nullopt; }
    void sleep(double) override {}
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// What the program's provider does on every key: a fresh snapshot with the user's messenger list.
FlowConfig freshConfig() {
    FlowConfig c;
    c.apps = {"ru.keepcoder.Telegram", "org.telegram.desktop", "net.whatsapp.WhatsApp", "com.tdesktop.Telegram",
              "org.signal.Signal",     "com.discordapp.Discord", "com.slack.Slack",      "im.riot.Element",
              "com.viber.Viber",       "org.gnome.Fractal"};
    return c;
}

constexpr int callsPerRun = 1'000'000;

void measure(benchmark::State& state, int64_t code, const std::optional<std::string>& app) {
    auto world = std::make_shared<QuietWorld>();
    Flow flow(world, world, world, world, world, freshConfig, [](const std::string&) {});
    std::vector<int64_t> ns(callsPerRun);
    for (auto _ : state) {
        for (int i = 0; i < callsPerRun; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const Verdict v = flow.handleKey(code, Mods(), Focus{app});
            const auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(v);
            ns[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        }
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_ns"] = static_cast<double>(ns[ns.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
    state.counters["max_ns"] = static_cast<double>(ns.back());

    const int64_t a0 = allocations.load();
    benchmark::DoNotOptimize(flow.handleKey(code, Mods(), Focus{app}));
    const int64_t a1 = allocations.load();
    benchmark::DoNotOptimize(freshConfig());
    const int64_t a2 = allocations.load();
    state.counters["engine_allocs"] = static_cast<double>((a1 - a0) - (a2 - a1));
}

template <class F>
void timeEach(benchmark::State& state, F&& call) {
    std::vector<int64_t> ns(callsPerRun);
    for (auto _ : state) {
        for (int i = 0; i < callsPerRun; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            call();
            const auto t1 = std::chrono::steady_clock::now();
            ns[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        }
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_ns"] = static_cast<double>(ns[ns.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
}

// What the figures above contain besides the engine: the two clock readings and the provider.
void BM_ClockPair(benchmark::State& state) {
    timeEach(state, [] {});
}
void BM_ConfigProviderAlone(benchmark::State& state) {
    timeEach(state, [] { benchmark::DoNotOptimize(freshConfig()); });
}

void BM_HandleKeyLetterPasses(benchmark::State& state) { measure(state, 0, std::string("ru.keepcoder.Telegram")); }
void BM_HandleKeyEnterUnlistedApp(benchmark::State& state) {
    measure(state, KeyCode::returnKey, std::string("org.mozilla.firefox"));
}

}  // namespace

BENCHMARK(BM_ClockPair)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigProviderAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleKeyLetterPasses)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleKeyEnterUnlistedApp)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
