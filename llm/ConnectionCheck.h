#pragma once

#include <cstdint>
#include <string>

#include "HttpOptions.h"
#include "OpenAILLM.h"

namespace zanifa {

struct CheckState {
    enum class Kind { idle, running, ok, failed };
    Kind kind = Kind::idle;
    std::string sent;    // ok: the text that was sent
    std::string answer;  // ok: the cleaned answer
    std::string hint;    // failed: humanHint of the error
    std::string hud;     // failed: the error's short HUD text
    int64_t ms = 0;      // ok, failed: elapsed whole milliseconds

    static CheckState idle() { return {}; }
    static CheckState running() { return {Kind::running, {}, {}, {}, {}, 0}; }
    static CheckState ok(std::string sent, std::string answer, int64_t ms) {
        return {Kind::ok, std::move(sent), std::move(answer), {}, {}, ms};
    }
    static CheckState failed(std::string hint, std::string hud, int64_t ms) {
        return {Kind::failed, {}, {}, std::move(hint), std::move(hud), ms};
    }

    bool operator==(const CheckState&) const = default;
};

// Proofreads the sample with the stored settings and key. Blocks for up to the stored timeout;
// a sample that is blank after trimming gives idle without any request.
CheckState runConnectionCheck(const std::string& sample);
CheckState runConnectionCheck(const std::string& sample, OpenAILLM::ConfigProvider cfg, HttpOptions options = {});

}  // namespace zanifa
