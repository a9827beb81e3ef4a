#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "L10n.h"

namespace zanifa {

// What the prompt in use asks of the model. Only a proofreading prompt promises to keep the
// author's words; the others rewrite or translate on purpose.
enum class PromptKind { proofreading, rewriting };

// Why an answer was taken for something other than a fix of the text.
enum class GuardRule {
    markers,    // the prompt's <<< or >>> leaked into the answer
    preamble,   // opens like an assistant ("Sure", "I'm sorry", "Вот исправленный текст")
    wordsKept,  // keeps less than half of the original's words
    tooLong,    // more than three times the original's length plus 20 characters
};

// Checks a cleaned answer against the text that was sent; none when it may be pasted.
// Pure: no settings, no clock, no state.
std::optional<GuardRule> answerGuard(std::string_view original, std::string_view answer, PromptKind prompt);

// The rule in a few words, for the log and the command line; never quotes either text.
std::string guardRuleText(GuardRule rule, Lang lang);

// Words as the guard compares them: split at word boundaries, punctuation dropped, case-folded.
std::vector<std::u32string> guardWords(std::string_view text);
// Whether two such words are one word, allowing a typo: equal up to 3 letters, one edit
// (insertion, deletion, substitution, swap of neighbours) for 4-7, two edits from 8 on; the longer
// word sets the tolerance.
bool sameWord(std::u32string_view a, std::u32string_view b);

}  // namespace zanifa
