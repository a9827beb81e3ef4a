#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zanifa {

// The text heuristics of a run. Input is UTF-8; invalid sequences read as U+FFFD.
// Characters are extended grapheme clusters; whitespace is Unicode White_Space.

int64_t graphemeCount(std::string_view text);
// Whitespace removed from both ends.
std::string trim(std::string_view text);
// Whitespace removed from the end only.
std::string trimTrailing(std::string_view text);
// True when absent or only whitespace.
bool isBlank(const std::optional<std::string>& text);

int64_t countWords(std::string_view text);
bool isSingleURL(std::string_view text);
// Why an Enter run sends the text without the model (Russian, for the log), or none.
std::optional<std::string> autoSkipReason(std::string_view text, int64_t minWords);
// Strips one code fence and one pair of quotes the model wrapped around the answer.
std::string cleanAnswer(std::string_view answer, std::string_view original);

}  // namespace zanifa
