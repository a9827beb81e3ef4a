/*
 * Chooses between Russian and English: a forced value wins, otherwise the first non-empty
 * environment setting decides, looked up on first use and kept until the process ends.
 */
#include "L10n.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

namespace zanifa::L10n {
namespace {

// -1 none, otherwise the Lang value; atomic so any thread can read it while main sets it.
std::atomic<int> forcedValue{-1};

std::string firstPreferred() {
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string list(language);
        // "ru:en" yields "ru"; ":en" yields an empty first entry, so the locale variables below
        // decide instead.
        std::string first = list.substr(0, list.find(':'));
        if (!first.empty()) return first;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) return v;
    }
    return {};
}

}  // namespace

Lang fromCode(const std::string& code) {
    if (code.empty() || code == "C" || code == "POSIX") return Lang::en;
    std::string lower;
    for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the lowercased prefix counts: "RU_ru" gives ru, while "de_DE" falls back to en.
    return lower.rfind("ru", 0) == 0 ? Lang::ru : Lang::en;
}

Lang system() {
    static const Lang value = fromCode(firstPreferred());
    return value;
}

std::optional<Lang> forced() {
    int v = forcedValue.load();
    if (v < 0) return std::nullopt;
    return static_cast<Lang>(v);
}

// Passing nullopt stores -1, which hands the choice back to system().
void setForced(std::optional<Lang> lang) { forcedValue.store(lang ? static_cast<int>(*lang) : -1); }

Lang current() {
    if (auto f = forced()) return *f;
    return system();
}

}  // namespace zanifa::L10n
