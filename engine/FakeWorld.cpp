#include "FakeWorld.h"

#include <chrono>
#include <thread>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zanifa {

namespace {
constexpr int cancelPolls = 400;
constexpr auto cancelPollInterval = std::chrono::milliseconds(5);
}  // namespace

FakeWorld::FakeWorld() : transform([](const std::string& text) { return LLMReply::answer(upper(text)); }) {}

std::string FakeWorld::upper(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::any FakeWorld::save() {
    std::lock_guard<std::mutex> g(lock);
    if (pbString) return *pbString;
    return {};
}

void FakeWorld::restore(const std::any& snapshot) {
    std::lock_guard<std::mutex> g(lock);
    if (const auto* text = std::any_cast<std::string>(&snapshot)) {
        pbString = *text;
    } else {
        pbString.reset();
    }
    ++pbCount;
}

void FakeWorld::clear() {
    std::lock_guard<std::mutex> g(lock);
    pbString.reset();
    ++pbCount;
}

int64_t FakeWorld::changeCount() {
    std::lock_guard<std::mutex> g(lock);
    return pbCount;
}

std::optional<std::string> FakeWorld::string() {
    std::lock_guard<std::mutex> g(lock);
    return pbString;
}

void FakeWorld::setString(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    pbString = text;
    ++pbCount;
}

void FakeWorld::selectAll() {
    std::lock_guard<std::mutex> g(lock);
    selAll = true;
}

void FakeWorld::copy() {
    std::lock_guard<std::mutex> g(lock);
    if (selAll) {
        pbString = field;
        ++pbCount;
    } else if (!selection.empty()) {
        pbString = selection;
        ++pbCount;
    }
}

void FakeWorld::paste() {
    std::lock_guard<std::mutex> g(lock);
    ++pasteCount;
    const std::string replacement = pbString.value_or(std::string());
    if (selAll) {
        field = replacement;
    } else if (!selection.empty()) {
        std::string out;
        size_t from = 0;
        for (size_t at = field.find(selection); at != std::string::npos; at = field.find(selection, from)) {
            out.append(field, from, at - from);
            out += replacement;
            from = at + selection.size();
        }
        out.append(field, from, std::string::npos);
        field = std::move(out);
    }
    selAll = false;
    selection.clear();
}

void FakeWorld::enter() {
    std::lock_guard<std::mutex> g(lock);
    sent.push_back(field);
}

LLMReply FakeWorld::rewrite(const std::string& text, const CancelToken& cancel) {
    std::function<LLMReply(const std::string&)> model;
    bool wait;
    {
        std::lock_guard<std::mutex> g(lock);
        ++llmCalls;
        model = transform;
        wait = waitForCancel;
    }
    started.release();
    if (!wait) return model(text);
    for (int i = 0; i < cancelPolls; ++i) {
        if (cancel.isCancelled()) return LLMReply::failure(LLMError::cancelled());
        std::this_thread::sleep_for(cancelPollInterval);
    }
    return LLMReply::failure(LLMError::timeout());
}

void FakeWorld::show(const std::string& text, std::optional<double>) {
    std::lock_guard<std::mutex> g(lock);
    hudLog.push_back(text);
}

void FakeWorld::hide() {
    std::lock_guard<std::mutex> g(lock);
    hudLog.push_back("<hide>");
}

bool FakeWorld::secureInput() {
    std::lock_guard<std::mutex> g(lock);
    return secure;
}

std::optional<std::string> FakeWorld::axText() { return std::nullopt; }

void FakeWorld::sleep(double seconds) {
    std::lock_guard<std::mutex> g(lock);
    clock += seconds;
}

double FakeWorld::now() {
    std::lock_guard<std::mutex> g(lock);
    return clock;
}

}  // namespace zanifa
