#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HttpOptions.h"

namespace zanifa {

// One model the service offers; prices in US dollars per million tokens when it reports them.
struct ModelEntry {
    std::string id;
    std::optional<double> promptPerM;
    std::optional<double> completionPerM;

    // The price column of the model list ("free", "$0.10 · $0.40"), none without both prices.
    std::optional<std::string> priceText() const;

    bool operator==(const ModelEntry&) const = default;
};

struct ModelsState {
    enum class Kind { idle, loading, loaded, failed };
    Kind kind = Kind::idle;
    std::vector<ModelEntry> models;  // loaded: non-empty, sorted by id
    std::string message;             // failed: shown as is

    static ModelsState idle() { return {}; }
    static ModelsState loading() { return {Kind::loading, {}, {}}; }
    static ModelsState loaded(std::vector<ModelEntry> m) { return {Kind::loaded, std::move(m), {}}; }
    static ModelsState failed(std::string text) { return {Kind::failed, {}, std::move(text)}; }

    bool operator==(const ModelsState&) const = default;
};

// Fetches the service's model list (GET base + "/models", 15 s). Blocks the calling thread;
// every failure comes back as a failed state worded in the current interface language.
ModelsState fetchModels(const std::string& baseURL, const std::string& key, const HttpOptions& options = {});

// Judges a completed answer of the model-list request.
ModelsState parseModels(long status, const std::string& body);

}  // namespace zanifa
