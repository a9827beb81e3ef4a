#include "AnswerGuard.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "TextRules.h"
#include "Unicode.h"

namespace zanifa {
namespace {

// Openers of an assistant talking about the text instead of fixing it. Compared word by word
// after the words are folded like the texts, so "Here's" is "heres" and quotes do not count.
// A bare "I can't" or "Я не могу" is how many real messages start once fixed ("cant come" ->
// "I can't come"), so those heads count only together with a verb of refusing the task.
constexpr const char* openers[] = {
    "sure", "certainly", "of course", "here is", "here's", "here are", "below is",
    "i'm sorry", "i am sorry", "i apologize", "i apologise",
    "as an ai", "as a language model", "as an assistant",
    "the corrected text", "corrected text", "the corrected version", "corrected version",
    "конечно", "разумеется", "вот исправленный", "вот исправленная", "вот исправленное",
    "вот исправленные", "вот отредактированный", "вот ваш", "вот ваше", "исправленный текст",
    "исправленный вариант", "извините", "прошу прощения", "как ии", "как языковая модель",
    "как искусственный интеллект",
};
constexpr const char* refusalHeads[] = {
    "i can't", "i cannot", "i can not", "i'm unable to", "i am unable to", "i'm not able to",
    "i won't", "я не могу", "не могу", "я не буду",
};
constexpr const char* refusalVerbs[] = {
    "help", "assist", "comply", "fulfil", "fulfill", "provide", "proceed", "do", "process",
    "complete", "answer", "respond", "edit", "correct", "proofread", "rewrite", "translate",
    "continue", "помочь", "выполнить", "исправить", "ответить", "обработать", "сделать",
    "продолжить", "перевести", "переписать", "отредактировать",
};

constexpr const char* markers[] = {"<<<", ">>>"};

constexpr size_t minWordsForKept = 4;
constexpr int64_t lengthFactor = 3;
constexpr int64_t lengthSlack = 20;

using Words = std::vector<std::u32string>;

const icu::Normalizer2* folding() {
    static const icu::Normalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* f = icu::Normalizer2::getNFKCCasefoldInstance(status);
        return U_SUCCESS(status) ? f : nullptr;
    }();
    return n;
}

// Folded, without punctuation; ё is е, as Russian writers use them interchangeably.
std::u32string foldWord(const icu::UnicodeString& piece) {
    icu::UnicodeString folded = piece;
    if (const icu::Normalizer2* f = folding()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString n = f->normalize(piece, status);
        if (U_SUCCESS(status)) folded = n;
    } else {
        folded.foldCase();
    }
    std::u32string out;
    for (int32_t i = 0; i < folded.length();) {
        UChar32 c = folded.char32At(i);
        i += U16_LENGTH(c);
        if (u_ispunct(c)) continue;
        out.push_back(c == 0x451 ? char32_t(0x435) : static_cast<char32_t>(c));
    }
    return out;
}

bool hasLetterOrNumber(const icu::UnicodeString& piece) {
    for (int32_t i = 0; i < piece.length();) {
        UChar32 c = piece.char32At(i);
        i += U16_LENGTH(c);
        if (Unicode::isLetter(c) || Unicode::isNumber(c)) return true;
    }
    return false;
}

void addWord(Words& words, std::u16string_view piece) {
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(piece.data()), static_cast<int32_t>(piece.size()));
    if (hasLetterOrNumber(u)) words.push_back(foldWord(u));
}

// Pieces between whitespace, when the word rules are not available.
std::vector<size_t> spaceBoundaries(std::u16string_view text) {
    std::vector<size_t> out{0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (Unicode::isWhitespace(static_cast<char32_t>(text[i]))) {
            out.push_back(i);
            out.push_back(i + 1);
        }
    }
    out.push_back(text.size());
    return out;
}

size_t tolerance(size_t letters) {
    if (letters <= 3) return 0;
    if (letters <= 7) return 1;
    return 2;
}

// Optimal string alignment distance, or bound + 1 once it is sure to exceed the bound.
size_t editDistance(std::u32string_view a, std::u32string_view b, size_t bound) {
    constexpr size_t cap = 64;
    if (a.size() > cap || b.size() > cap) return a == b ? 0 : bound + 1;
    std::array<size_t, cap + 1> twoBack{}, back{}, row{};
    for (size_t j = 0; j <= b.size(); ++j) back[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            size_t d = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, twoBack[j - 2] + 1);
            row[j] = d;
            best = std::min(best, d);
        }
        if (best > bound) return bound + 1;
        twoBack = back;
        back = row;
    }
    return back[b.size()];
}

// Distinct words of a text, and each word of the text as an index into them.
struct Interned {
    std::unordered_map<std::u32string_view, size_t> index;
    std::vector<std::u32string_view> distinct;
    std::vector<size_t> ids;

    explicit Interned(const Words& words) {
        ids.reserve(words.size());
        for (const auto& w : words) {
            auto [it, added] = index.emplace(w, distinct.size());
            if (added) distinct.push_back(w);
            ids.push_back(it->second);
        }
    }
};

// Past this many pairs of distinct words only exact equality counts: a huge selection keeps the
// run busy for seconds otherwise, and there a typo or two no longer decides anything.
constexpr size_t fuzzyPairLimit = size_t(4) << 20;

template <typename Same>
size_t longestCommon(const std::vector<size_t>& original, const std::vector<size_t>& answer, Same same) {
    std::vector<size_t> back(answer.size() + 1, 0), row(answer.size() + 1, 0);
    for (size_t oi : original) {
        for (size_t j = 1; j <= answer.size(); ++j) {
            row[j] = same(oi, answer[j - 1]) ? back[j - 1] + 1 : std::max(back[j], row[j - 1]);
        }
        std::swap(back, row);
    }
    return back[answer.size()];
}

// How many of the original's words the answer keeps in order (longest common subsequence).
size_t keptWords(const Words& original, const Words& answer) {
    const Interned o(original), a(answer);
    const size_t width = a.distinct.size();
    if (o.distinct.size() * width > fuzzyPairLimit) {
        constexpr size_t none = SIZE_MAX;
        std::vector<size_t> inOriginal;
        inOriginal.reserve(width);
        for (auto w : a.distinct) {
            auto it = o.index.find(w);
            inOriginal.push_back(it == o.index.end() ? none : it->second);
        }
        return longestCommon(o.ids, a.ids, [&](size_t oi, size_t aj) { return inOriginal[aj] == oi; });
    }
    std::vector<uint8_t> same(o.distinct.size() * width);
    for (size_t i = 0; i < o.distinct.size(); ++i) {
        for (size_t j = 0; j < width; ++j) same[i * width + j] = sameWord(o.distinct[i], a.distinct[j]);
    }
    return longestCommon(o.ids, a.ids, [&](size_t oi, size_t aj) { return same[oi * width + aj] != 0; });
}

const std::vector<Words>& openerTable() {
    static const std::vector<Words> table = [] {
        std::vector<Words> t;
        for (const char* o : openers) t.push_back(guardWords(o));
        for (const char* head : refusalHeads) {
            for (const char* verb : refusalVerbs) t.push_back(guardWords(std::string(head) + " " + verb));
        }
        return t;
    }();
    return table;
}

bool opensExactly(const Words& text, const Words& phrase) {
    return text.size() >= phrase.size() && std::equal(phrase.begin(), phrase.end(), text.begin());
}

// The author's own opener may carry typos of its own ("извени" for "извините").
bool opensAlike(const Words& text, const Words& phrase) {
    if (text.size() < phrase.size()) return false;
    for (size_t i = 0; i < phrase.size(); ++i) {
        if (!sameWord(text[i], phrase[i])) return false;
    }
    return true;
}

bool leakedMarker(std::string_view original, std::string_view answer) {
    for (const char* m : markers) {
        if (answer.find(m) != std::string_view::npos && original.find(m) == std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::vector<std::u32string> guardWords(std::string_view text) {
    const std::u16string u = Unicode::toUtf16(text);
    const std::u16string_view view(u);
    const std::vector<size_t> bounds = Unicode::wordBoundaries(view).value_or(spaceBoundaries(view));
    Words out;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) addWord(out, view.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

bool sameWord(std::u32string_view a, std::u32string_view b) {
    if (a == b) return true;
    const size_t allowed = tolerance(std::max(a.size(), b.size()));
    const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (allowed == 0 || gap > allowed) return false;
    return editDistance(a, b, allowed) <= allowed;
}

std::optional<GuardRule> answerGuard(std::string_view original, std::string_view answer, PromptKind prompt) {
    if (leakedMarker(original, answer)) return GuardRule::markers;

    const Words said = guardWords(answer);
    const Words typed = guardWords(original);
    for (const Words& phrase : openerTable()) {
        if (opensExactly(said, phrase) && !opensAlike(typed, phrase)) return GuardRule::preamble;
    }

    if (graphemeCount(trim(answer)) > lengthFactor * graphemeCount(trim(original)) + lengthSlack) {
        return GuardRule::tooLong;
    }

    if (prompt == PromptKind::proofreading && typed.size() >= minWordsForKept &&
        2 * keptWords(typed, said) < typed.size()) {
        return GuardRule::wordsKept;
    }
    return std::nullopt;
}

std::string guardRuleText(GuardRule rule, Lang lang) {
    const bool ru = lang == Lang::ru;
    switch (rule) {
        case GuardRule::markers: return ru ? "маркеры <<< >>> в ответе" : "the prompt's <<< >>> markers in the answer";
        case GuardRule::preamble: return ru ? "вступление или отказ модели" : "opens with a preamble or a refusal";
        case GuardRule::wordsKept: return ru ? "сохранено меньше половины слов" : "keeps less than half of the words";
        case GuardRule::tooLong: return ru ? "ответ втрое длиннее текста" : "more than three times longer than the text";
    }
    return {};
}

}  // namespace zanifa
