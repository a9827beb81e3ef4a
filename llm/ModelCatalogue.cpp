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
// The largest real catalogues are under a megabyte; these only keep a broken or hostile one in check.
constexpr size_t maxCatalogueBytes = 16 * 1024 * 1024;
constexpr size_t maxEntries = 50'000;

using json = nlohmann::json;

// Reads a catalogue keeping only what the list is made of: the top-level "data" and "models"
// members, of their objects "id", "name" and "pricing", of that "prompt" and "completion".
// The rest is skipped as it streams by, so memory follows what is kept, not the body's size
// or nesting; values that are kept are judged afterwards exactly as the whole document would be.
class CatalogueReader : public nlohmann::json_sax<json> {
public:
    json result;           // stays null unless the top level is an object
    bool tooMany = false;  // more entries than any service offers

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool key(string_t& k) override {
        if (skipping_ == 0) key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) override { return start(true); }
    bool start_array(std::size_t) override { return start(false); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Role { top, list, entry, pricing };
    struct Frame {
        json* node;
        Role role;
        bool mixed = false;  // a list that holds something other than objects
    };

    // Whether a value under the current key (or in the current list) is kept, and as what.
    enum class Keep { no, scalar, container };
    Keep wanted(bool isObject, bool isContainer) const {
        if (frames_.empty()) return isObject ? Keep::container : Keep::no;
        const Frame& f = frames_.back();
        switch (f.role) {
            case Role::top:
                if (key_ != "data" && key_ != "models") return Keep::no;
                return isContainer && !isObject ? Keep::container : Keep::scalar;
            case Role::list: return isObject && !f.mixed ? Keep::container : Keep::scalar;
            case Role::entry:
                if (key_ == "pricing") return isObject ? Keep::container : Keep::scalar;
                return key_ == "id" || key_ == "name" ? Keep::scalar : Keep::no;
            case Role::pricing: return key_ == "prompt" || key_ == "completion" ? Keep::scalar : Keep::no;
        }
        return Keep::no;
    }

    // Where a kept value goes; in a list a value that is not an object leaves one null mark.
    json* place(json value) {
        Frame& f = frames_.back();
        if (f.role != Role::list) return &((*f.node)[key_] = std::move(value));
        if (!value.is_object()) {
            if (f.mixed) return nullptr;
            f.mixed = true;
        }
        f.node->push_back(std::move(value));
        return &f.node->back();
    }

    bool scalar(json v) {
        if (skipping_ > 0 || frames_.empty()) return true;
        if (wanted(false, false) == Keep::scalar) place(std::move(v));
        return true;
    }

    bool start(bool isObject) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        Keep keep = wanted(isObject, true);
        if (keep == Keep::scalar) place(nullptr);  // present, but not of the kind that is read
        if (keep != Keep::container) {
            ++skipping_;
            return true;
        }
        if (frames_.empty()) {
            result = json::object();
            frames_.push_back({&result, Role::top});
            return true;
        }
        const Role parent = frames_.back().role;
        if (parent == Role::list && ++entries_ > maxEntries) {
            tooMany = true;
            return false;
        }
        json* node = place(isObject ? json::object() : json::array());
        Role role = parent == Role::top ? Role::list : parent == Role::list ? Role::entry : Role::pricing;
        frames_.push_back({node, role});
        return true;
    }

    bool end() {
        if (skipping_ > 0) --skipping_;
        else frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
    std::string key_;
    int64_t skipping_ = 0;  // depth inside a value that is not kept
    size_t entries_ = 0;
};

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
    CatalogueReader reader;
    const bool read = nlohmann::json::sax_parse(body, &reader);
    const nlohmann::json& j = reader.result;
    if (!read || !j.is_object()) {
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
