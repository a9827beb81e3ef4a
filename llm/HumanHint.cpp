/*
 * Turns an LLMError into one sentence for the user. The kind selects the case, and HTTP errors are
 * split further by status.
 */
#include "HumanHint.h"

#include <cmath>

#include "L10n.h"
#include "Prefs.h"

namespace zanifa {

std::string humanHint(const LLMError& error) {
    switch (error.kind) {
        case LLMError::Kind::http:
            if (error.status == 401 || error.status == 403) return L10n::pick("Invalid key", "Неверный ключ");
            if (error.status == 404) return L10n::pick("No such model", "Нет такой модели");
            if (error.status == 429) {
                return L10n::pick("Too many requests, or the account is out of credit",
                                  "Слишком много запросов или закончились деньги на счёте");
            }
            // Any other status ends here, for example 500.
            return L10n::pick("The service returned an error", "Сервис ответил ошибкой");
        case LLMError::Kind::noKey: return L10n::pick("No API key set", "Не задан ключ API");
        case LLMError::Kind::timeout: {
            // The number is the timeout setting at the time of this call; the error itself isn't
            // asked for one.
            double t = Prefs::timeout();
            // Fractions are cut off, so 15.9 shows as 15. Infinity and NaN show as 0, because
            // converting them to an integer is undefined.
            std::string n = std::to_string(std::isfinite(t) ? static_cast<long long>(std::trunc(t)) : 0);
            return L10n::pick("The model takes longer than " + n + " s to reply: pick another one or raise the timeout",
                              "Модель отвечает дольше " + n + " с: выберите другую или увеличьте таймаут");
        }
        case LLMError::Kind::network: return L10n::pick("Can't reach the address", "Нет связи с адресом");
        case LLMError::Kind::badResponse:
            return L10n::pick("Empty or unreadable reply from the model", "Пустой или непонятный ответ модели");
        case LLMError::Kind::cancelled: return L10n::pick("Cancelled", "Отменено");
    }
    // Reached only by a kind without a case above, and gives an empty hint.
    return {};
}

}  // namespace zanifa
