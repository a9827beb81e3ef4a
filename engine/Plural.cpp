/*
 * Writes a count with the word form its language needs. The current language selects both the ICU
 * rules and the caller's set of forms; ICU names the category, and the category selects the form.
 */
#include "Plural.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "L10n.h"

namespace zanifa {
namespace {

const icu::PluralRules* rulesFor(Lang lang) {
    static const auto make = [](const char* code) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(code), status));
        return U_SUCCESS(status) ? rules.release() : nullptr;
    };
    // Built once on first use and kept for the life of the process; null if ICU fails, which
    // leaves the category at "other".
    static const icu::PluralRules* en = make("en");
    static const icu::PluralRules* ru = make("ru");
    return lang == Lang::ru ? ru : en;
}

}  // namespace

std::string plural(int64_t n, const PluralForms& en, const PluralForms& ru) {
    const Lang lang = L10n::current();
    const PluralForms& forms = lang == Lang::ru ? ru : en;
    std::string category = "other";
    if (const icu::PluralRules* rules = rulesFor(lang)) {
        const icu::UnicodeString keyword = rules->select(static_cast<double>(n));
        // toUTF8String appends, so the preset "other" must be cleared first.
        category.clear();
        keyword.toUTF8String(category);
    }
    const std::string* form = &forms.other;
    if (category == "one") form = &forms.one;
    else if (category == "few") form = &forms.few;
    else if (category == "many") form = &forms.many;
    if (form->empty()) form = &forms.other;
    return std::to_string(n) + " " + *form;
}

}  // namespace zanifa
