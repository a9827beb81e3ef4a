#include "ModelCatalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "HttpClient.h"
#include "L10n.h"
#include "TextRules.h"

namespace zanifa {
namespace {

constexpr double catalogueTimeout = 15;
// Catalogues of large services run to a few megabytes; this only keeps a hostile one in check.
constexpr size_t maxCatalogueBytes = 64 * 1024 * 1024;

std::optional<double> perMillion(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>() * 1'000'000;
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
    return value * 1'000'000;
}

bool isArrayOfObjects(const nlohmann::json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) { return e.is_object(); });
}

std::string price(double x) {
    if (x == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, x < 1 ? "$%.2f" : "$%.1f", x);
    return buf;
}

}  // namespace

std::optional<std::string> ModelEntry::priceText() const {
    if (!promptPerM || !completionPerM) return std::nullopt;
    if (*promptPerM == 0 && *completionPerM == 0) return L10n::pick("free", "бесплатно");
    return price(*promptPerM) + " · " + price(*completionPerM);
}

ModelsState parseModels(long status, const std::string& body) {
    if (status < 200 || status > 299) {
        if (status == 401 || status == 403) return ModelsState::failed(L10n::pick("Invalid key", "Неверный ключ"));
        if (status == 404) {
            return ModelsState::failed(
                L10n::pick("This address doesn't provide a model list", "Этот адрес не отдаёт список моделей"));
        }
        return ModelsState::failed(L10n::pick("Error ", "Ошибка ") + std::to_string(status));
    }
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return ModelsState::failed(L10n::pick("Unreadable server response", "Непонятный ответ сервера"));
    }
    static const nlohmann::json none = nlohmann::json::array();
    const nlohmann::json* list = &none;
    if (auto d = j.find("data"); d != j.end() && isArrayOfObjects(*d)) list = &*d;
    else if (auto m = j.find("models"); m != j.end() && isArrayOfObjects(*m)) list = &*m;

    std::vector<ModelEntry> entries;
    for (const auto& o : *list) {
        ModelEntry e;
        if (auto id = o.find("id"); id != o.end() && id->is_string()) e.id = id->get<std::string>();
        else if (auto name = o.find("name"); name != o.end() && name->is_string()) e.id = name->get<std::string>();
        else continue;
        if (auto p = o.find("pricing"); p != o.end() && p->is_object()) {
            if (auto v = p->find("prompt"); v != p->end()) e.promptPerM = perMillion(*v);
            if (auto v = p->find("completion"); v != p->end()) e.completionPerM = perMillion(*v);
        }
        entries.push_back(std::move(e));
    }
    // Case-insensitive, as people read a list; ids that differ only in case keep a fixed order.
    const auto folded = [](const std::string& s) {
        std::string out = s;
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const ModelEntry& a, const ModelEntry& b) {
        const std::string fa = folded(a.id), fb = folded(b.id);
        return fa != fb ? fa < fb : a.id < b.id;
    });
    if (entries.empty()) return ModelsState::failed(L10n::pick("The list is empty", "Список пуст"));
    return ModelsState::loaded(std::move(entries));
}

ModelsState fetchModels(const std::string& baseURL, const std::string& key, const HttpOptions& options) {
    HttpRequest request;
    request.url = HttpClient::endpoint(baseURL, "/models");
    if (!HttpClient::host(request.url)) return ModelsState::failed(L10n::pick("Invalid address", "Некорректный адрес"));
    std::string k = trim(key);
    if (!k.empty()) request.headers.push_back("Authorization: Bearer " + k);
    request.timeout = catalogueTimeout;
    request.maxBody = maxCatalogueBytes;

    HttpResponse r = HttpClient::perform(request, nullptr, options);
    switch (r.outcome) {
        case HttpResponse::Outcome::timedOut:
            return ModelsState::failed(L10n::pick("The address isn't responding", "Адрес не отвечает"));
        case HttpResponse::Outcome::cancelled:
        case HttpResponse::Outcome::failed:
            return ModelsState::failed(L10n::pick("Can't reach the address", "Нет связи с адресом"));
        case HttpResponse::Outcome::tooLarge:
            return ModelsState::failed(L10n::pick("Unreadable server response", "Непонятный ответ сервера"));
        case HttpResponse::Outcome::completed: break;
    }
    return parseModels(r.status, r.body);
}

}  // namespace zanifa
