/*
 * Measures two costs of the store code: reading the whole flow configuration while its file stays
 * the same, and diffing two texts of about 2000 tokens. The first works in a temporary
 * configuration folder that it fills beforehand and removes afterwards. The second builds its
 * texts from a formula, so each run compares the same input.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Prefs.h"
#include "WordDiff.h"

using namespace zanifa;

namespace {

// The key-press path: a full engine snapshot while the settings file is unchanged.
void BM_FlowConfigUnchangedFile(benchmark::State& state) {
    char dir[] = "/tmp/zanifa-bench.XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Must come before the first Prefs::set, so the values written below go to the temporary
    // folder and not to the user's own settings.
    setenv("XDG_CONFIG_HOME", dir, 1);
    Prefs::resetForTesting();
    Prefs::set("trigger", "shortcut");
    Prefs::set("minWords", 3);
    Prefs::set("appsDisabled", {"slack"});
    Prefs::set("prompt", "A custom prompt that is long enough to make the file a realistic size.");
    for (auto _ : state) {
        FlowConfig c = Prefs::flowConfig();
        benchmark::DoNotOptimize(c);
    }
    Prefs::resetForTesting();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FlowConfigUnchangedFile)->Repetitions(9)->ReportAggregatesOnly(true);

// The salt changes only every seventh word: at i = 7 salt 3 gives x21 and salt 5 gives x35, while
// i = 8 gives word8 in both.
std::string text(int tokens, int salt) {
    std::string s;
    for (int i = 0; i < tokens; ++i) {
        // Mostly shared words with a changed one every seventh place, and some punctuation.
        s += (i % 7 == 0 ? "x" + std::to_string(i * salt) : "word" + std::to_string(i % 50));
        s += i % 11 == 0 ? ", " : " ";
    }
    return s;
}

void BM_DiffWords2000x2000(benchmark::State& state) {
    const std::string before = text(1820, 3);  // 1820 words + 166 commas ≈ 2000 tokens
    const std::string after = text(1820, 5);
    // Tokens are counted outside the timed loop and reported as counters beside the result.
    const size_t n = diffTokenize(before).size(), m = diffTokenize(after).size();
    for (auto _ : state) {
        auto ops = diffWords(before, after);
        benchmark::DoNotOptimize(ops);
    }
    state.counters["n"] = static_cast<double>(n);
    state.counters["m"] = static_cast<double>(m);
}
BENCHMARK(BM_DiffWords2000x2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
