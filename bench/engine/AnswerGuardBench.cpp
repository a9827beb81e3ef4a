// The answer guard on what a run hands it: a chat message, a text at the Enter run's 4000-character
// limit, and a long hotkey selection, each against a real fix and against an unrelated answer.
#include <benchmark/benchmark.h>

#include <string>

#include "AnswerGuard.h"

using namespace zanifa;

namespace {

const char* const typed[] = {"i cnat beleive tehy dind't coem", "привет как дила у тибя всё харашо",
                             "the relase is planed for monday please chek the notes"};
const char* const fixed[] = {"I can't believe they didn't come", "Привет, как дела у тебя? Все хорошо?",
                             "The release is planned for Monday, please check the notes."};

// About `chars` characters of varied words with typos, its fix, and an unrelated text.
struct Texts {
    std::string original, fix, other;
    explicit Texts(size_t chars) {
        for (int i = 0; original.size() < chars; ++i) {
            original += std::string(typed[i % 3]) + " " + std::to_string(i) + " ";
            fix += std::string(fixed[i % 3]) + " " + std::to_string(i) + " ";
            other += "something else entirely " + std::to_string(i * 7) + " ";
        }
    }
};

void guard(benchmark::State& state, bool isFix) {
    const Texts t(static_cast<size_t>(state.range(0)));
    const std::string& answer = isFix ? t.fix : t.other;
    for (auto _ : state) benchmark::DoNotOptimize(answerGuard(t.original, answer, PromptKind::proofreading));
    state.counters["words"] = static_cast<double>(guardWords(t.original).size());
}

void BM_GuardFix(benchmark::State& state) { guard(state, true); }
void BM_GuardOther(benchmark::State& state) { guard(state, false); }

}  // namespace

BENCHMARK(BM_GuardFix)->Arg(40)->Arg(4000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuardOther)->Arg(40)->Arg(4000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
