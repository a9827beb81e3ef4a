#pragma once

#include <string>
#include <vector>

#include "AnswerGuard.h"

namespace zanifa {

// One prompt choice of the settings window: a built-in preset or a user template.
struct PromptPreset {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string text;  // in the current language
    bool isUser = false;
    std::vector<std::string> altTexts;  // other texts that count as this preset

    // Exact comparison with text and every alternative text; callers trim first.
    bool matches(const std::string& prompt) const;
    bool operator==(const PromptPreset&) const = default;
};

// The stored form of a user template: the JSON object {"id", "title", "text"}.
struct StoredPreset {
    std::string id;
    std::string title;
    std::string text;
    bool operator==(const StoredPreset&) const = default;
};

// The user's templates, kept under "userPresets" in the settings as a JSON array.
namespace UserPresets {
// In stored order; empty when nothing is stored or any element is malformed.
std::vector<PromptPreset> load();
// Replaces the stored list with these presets' id, title and text.
void save(const std::vector<PromptPreset>& presets);
}  // namespace UserPresets

// The six built-in presets in the current language, built afresh at each call.
std::vector<PromptPreset> promptPresets();

const std::string& defaultPromptEn();
const std::string& defaultPromptRu();
// The Russian default of version 0.1.0, still stored by some users.
const std::string& russianDefaultV010();
// The default prompt of the current language.
std::string defaultPrompt();
// True when the text, trimmed of whitespace, is either language's default or the 0.1.0 one.
bool isDefaultPrompt(const std::string& prompt);
// Proofreading for the "default" and "slang" presets in either language, rewriting for the
// other presets and for every user text.
PromptKind promptKind(const std::string& prompt);

}  // namespace zanifa
