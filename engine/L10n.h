#pragma once

#include <optional>
#include <string>

namespace zanifa {

enum class Lang { ru, en };

// The interface language: `forced` (from --lang, or the self-test) when set, else `system`.
// Every bilingual text is chosen at the moment it is produced.
namespace L10n {

// From LANGUAGE (first entry), LC_ALL, LC_MESSAGES, LANG; computed once.
Lang system();
// The rule behind system(), for a language code such as "ru_RU.UTF-8"; empty, "C", "POSIX" → en.
Lang fromCode(const std::string& code);
std::optional<Lang> forced();
void setForced(std::optional<Lang> lang);
Lang current();
inline bool isRu() { return current() == Lang::ru; }
// The Russian text when the current language is Russian, the English one otherwise.
inline std::string pick(const std::string& en, const std::string& ru) { return isRu() ? ru : en; }

}  // namespace L10n
}  // namespace zanifa
