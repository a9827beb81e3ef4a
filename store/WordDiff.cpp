/*
 * Compares two texts word by word and produces the pieces to paint. Each text is cut into tokens
 * that carry their following whitespace, a table of longest common subsequences decides which
 * tokens are kept, and the resulting operations are reordered so that deletions precede additions.
 * diffRuns then joins texts and gaps into runs, adding a space where pieces would otherwise touch.
 */
#include "WordDiff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "Unicode.h"

namespace zanifa {
namespace {

enum class CharClass { space, word, other };

CharClass classify(std::string_view cluster) {
    const char32_t base = Unicode::baseOf(cluster);
    if (Unicode::isWhitespace(base)) return CharClass::space;
    if (Unicode::isLetter(base) || Unicode::isNumber(base)) return CharClass::word;
    // Apostrophes, hyphens and underscores count as word characters, so "don't" and "well-known"
    // each stay one token.
    if (base == U'\'' || base == U'\u2019' || base == U'-' || base == U'_') return CharClass::word;
    return CharClass::other;
}

bool startsWithWord(const std::string& text) {
    return !text.empty() && classify(Unicode::graphemes(text).front()) == CharClass::word;
}

// Bounds the time and memory of the table, about 16 MB of 32-bit cells. Two texts of 2000 tokens
// each just fit.
constexpr uint64_t maxCells = 4'000'000;

void appendRun(std::vector<DiffRun>& runs, const std::string& text, DiffKind kind) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().kind == kind) {
        runs.back().text += text;
    } else {
        runs.push_back({text, kind});
    }
}

}  // namespace

std::vector<DiffToken> diffTokenize(const std::string& text) {
    std::vector<DiffToken> tokens;
    std::string word;
    auto endWord = [&] {
        if (word.empty()) return;
        tokens.push_back({std::move(word), {}});
        word.clear();
    };
    for (std::string& cluster : Unicode::graphemes(text)) {
        switch (classify(cluster)) {
        case CharClass::space:
            endWord();
            if (!tokens.empty()) tokens.back().gap += cluster;
            break;
        case CharClass::word:
            word += cluster;
            break;
        case CharClass::other:
            endWord();
            tokens.push_back({std::move(cluster), {}});
            break;
        }
    }
    endWord();
    return tokens;
}

std::vector<DiffOp> diffWords(const std::string& before, const std::string& after) {
    const std::vector<DiffToken> a = diffTokenize(before);
    const std::vector<DiffToken> b = diffTokenize(after);
    const size_t n = a.size();
    const size_t m = b.size();
    std::vector<DiffOp> ops;
    ops.reserve(n + m);
    auto allDeletedThenAdded = [&] {
        for (const auto& t : a) ops.push_back({DiffKind::del, t});
        for (const auto& t : b) ops.push_back({DiffKind::add, t});
        return ops;
    };
    // Beyond the limit the result is still valid but coarse: the whole old text deleted, the whole
    // new text added. The product is widened to 64 bits so it cannot wrap where size_t is 32 bits.
    if (n == 0 || m == 0 || static_cast<uint64_t>(n) * m > maxCells) return allDeletedThenAdded();

    // Token texts as small integers, so the table loop compares ints, not strings.
    std::unordered_map<std::string_view, int32_t> ids;
    ids.reserve(n + m);
    // emplace keeps the number a text already has, so equal texts share one. The map's keys are
    // views into a and b, which must stay unchanged while it is in use.
    auto idOf = [&](const std::string& s) { return ids.emplace(s, static_cast<int32_t>(ids.size())).first->second; };
    std::vector<int32_t> ai(n), bi(m);
    for (size_t i = 0; i < n; ++i) ai[i] = idOf(a[i].text);
    for (size_t j = 0; j < m; ++j) bi[j] = idOf(b[j].text);

    // One extra row and column of zeros stand for "nothing left", so the loop can read below and
    // to the right without bounds checks.
    const size_t w = m + 1;
    std::vector<int32_t> table((n + 1) * w, 0);
    // Filled from the end, so cell (i, j) holds the length of the longest common subsequence of a
    // from i and b from j, and the walk can then run forwards.
    for (size_t i = n; i-- > 0;) {
        int32_t* row = table.data() + i * w;
        const int32_t* below = row + w;
        const int32_t x = ai[i];
        for (size_t j = m; j-- > 0;) {
            row[j] = x == bi[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
        }
    }
    auto L = [&](size_t i, size_t j) { return table[i * w + j]; };

    std::vector<DiffOp> walk;
    walk.reserve(n + m);
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (ai[i] == bi[j]) {
            // Tokens match by text alone, so their gaps may differ; the kept token takes the
            // whitespace of the new text.
            walk.push_back({DiffKind::same, b[j]});
            ++i;
            ++j;
        } else if (L(i + 1, j) >= L(i, j + 1)) {
            walk.push_back({DiffKind::del, a[i++]});
        } else {
            walk.push_back({DiffKind::add, b[j++]});
        }
    }
    for (; i < n; ++i) walk.push_back({DiffKind::del, a[i]});
    for (; j < m; ++j) walk.push_back({DiffKind::add, b[j]});

    // Additions wait here until the next kept token or the end. A walk of add x, delete y, keep z
    // comes out as delete y, add x, keep z.
    std::vector<DiffOp> adds;
    auto flush = [&] {
        for (auto& op : adds) ops.push_back(std::move(op));
        adds.clear();
    };
    for (auto& op : walk) {
        switch (op.kind) {
        case DiffKind::same:
            flush();
            ops.push_back(std::move(op));
            break;
        case DiffKind::del:
            ops.push_back(std::move(op));
            break;
        case DiffKind::add:
            adds.push_back(std::move(op));
            break;
        }
    }
    flush();
    return ops;
}

std::vector<DiffRun> diffRuns(const std::string& before, const std::string& after) {
    const std::vector<DiffOp> ops = diffWords(before, after);
    std::vector<DiffRun> runs;
    for (size_t k = 0; k < ops.size(); ++k) {
        const DiffOp& op = ops[k];
        appendRun(runs, op.token.text, op.kind);
        if (k + 1 == ops.size()) break;
        const bool spaceAfterDeletion = op.kind == DiffKind::del && op.token.gap.empty();
        // A kept word carries the gap of the text after, which is empty where a word was deleted
        // behind it; two words never touch in either text, so they must not touch here.
        const bool wordsWouldTouch = op.token.gap.empty() && startsWithWord(op.token.text) &&
                                     startsWithWord(ops[k + 1].token.text);
        // Gaps are plain even beside a changed word. For "good bye" and "good day" the runs are
        // "good " plain, "bye" deleted, " " plain and "day" added; the space after "bye" is
        // supplied here because its own gap is empty.
        appendRun(runs, spaceAfterDeletion || wordsWouldTouch ? std::string(" ") : op.token.gap, DiffKind::same);
    }
    return runs;
}

}  // namespace zanifa
