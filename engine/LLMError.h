#pragma once

#include <cstdint>
#include <string>

namespace zanifa {

// Why a model call failed. Returned as a value, never thrown across a seam.
struct LLMError {
    enum class Kind { http, noKey, timeout, network, badResponse, cancelled };

    Kind kind = Kind::network;
    int64_t status = 0;  // only for http

    static LLMError http(int64_t s) { return {Kind::http, s}; }
    static LLMError noKey() { return {Kind::noKey, 0}; }
    static LLMError timeout() { return {Kind::timeout, 0}; }
    static LLMError network() { return {Kind::network, 0}; }
    static LLMError badResponse() { return {Kind::badResponse, 0}; }
    static LLMError cancelled() { return {Kind::cancelled, 0}; }

    // The short HUD text in the current interface language.
    std::string hud() const;

    bool operator==(const LLMError& o) const {
        return kind == o.kind && (kind != Kind::http || status == o.status);
    }
};

}  // namespace zanifa
