// The work the tap thread does for a grabbed key while the keyboard waits: key translation,
// the frontmost application's id (one round trip to a running X server when DISPLAY is set),
// and the desktop-entry lookup behind it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DesktopEntries.h"
#include "KeyMap.h"
#include "Workspace.h"

namespace fs = std::filesystem;
using namespace zanifa;

static void BM_TranslateKey(benchmark::State& state) {
    KeyMap::ModifierLayout layout;
    unsigned s = 0;
    for (auto _ : state) {
        // Keycodes cycle through 36 to 43: s = 9 gives 9 & 7 = 1, so keycode 37. The index is read
        // here and advanced only on the next line, so both translations in a round see the same s.
        int64_t code = KeyMap::virtualFromXKeycode(36 + static_cast<int>(s & 7));
        // The mask walks through all 256 values of the low state byte, so the timing does not rest
        // on one modifier combination.
        Mods m = KeyMap::modsFromX(s++ & 0xff, layout);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TranslateKey);

// Writes n small desktop files into a fixed folder and returns an index that has already read
// them, so callers time lookups and not the first load.
static std::shared_ptr<DesktopEntries> manyEntries(int n) {
    fs::path dir = fs::temp_directory_path() / "zanifa-bench-entries";
    // Files left by an earlier call with a larger n would otherwise be read too and change the
    // measured size.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < n; ++i)
        std::ofstream(dir / ("org.example.App" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=App " << i << "\nStartupWMClass=AppClass" << i << "\n";
    auto e = std::make_shared<DesktopEntries>(std::vector<std::string>{dir.string()});
    e->load();
    return e;
}

static void BM_ResolveWindow(benchmark::State& state) {
    auto entries = manyEntries(static_cast<int>(state.range(0)));
    // With Arg(400) this is AppClass200, the StartupWMClass of the generated entry 200, so the
    // lookup has a match.
    WindowIdentity byClass{"", "", "app", "AppClass" + std::to_string(state.range(0) / 2)};
    WindowIdentity unknown{"", "", "zenity", "Zenity"};
    bool flip = false;
    // flip becomes true first, so hits and misses alternate and the reported time is the mean of
    // both.
    for (auto _ : state) benchmark::DoNotOptimize(entries->resolve((flip = !flip) ? byClass : unknown));
}
BENCHMARK(BM_ResolveWindow)->Arg(400);

static void BM_LoadEntries(benchmark::State& state) {
    auto entries = manyEntries(static_cast<int>(state.range(0)));
    for (auto _ : state) entries->load();
}
BENCHMARK(BM_LoadEntries)->Arg(400)->Unit(benchmark::kMillisecond);

static void BM_FrontmostApp(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    Workspace ws(manyEntries(400));
    for (auto _ : state) benchmark::DoNotOptimize(ws.frontmostApp());
}
BENCHMARK(BM_FrontmostApp)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
