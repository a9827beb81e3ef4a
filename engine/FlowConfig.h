#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "AnswerGuard.h"
#include "Shortcut.h"
#include "Trigger.h"

namespace zanifa {

// What the engine needs to decide about one key. Built fresh by the configuration provider for
// every decision; the engine never keeps one.
struct FlowConfig {
    bool enabled = true;
    bool autoOn = true;
    std::set<std::string> apps;
    int64_t minWords = 4;
    Trigger trigger = Trigger::enter;
    Shortcut shortcut;
    bool shortcutPaused = false;
    // Whether an answer that does not look like a fix is kept from the field, and what the
    // prompt in use promises about the author's words.
    bool answerGuard = true;
    PromptKind prompt = PromptKind::proofreading;
};

}  // namespace zanifa
