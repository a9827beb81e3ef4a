/*
 * Maps a failed model call to one short message, worded by status for http errors and by kind
 * alone for the rest, with the language looked up on each call.
 */
#include "LLMError.h"

#include "L10n.h"

namespace zanifa {
namespace {

// The statuses the connection check explains get the same words here, short.
std::string httpHud(int64_t status) {
    if (status == 401 || status == 403) return L10n::pick("Invalid API key", "Неверный ключ API");
    if (status == 402) return L10n::pick("Out of credits", "Закончились деньги на счёте");
    if (status == 404) return L10n::pick("No such model", "Нет такой модели");
    if (status == 429) return L10n::pick("Too many requests — try later", "Слишком много запросов — попробуйте позже");
    if (status >= 500 && status < 600) return L10n::pick("Service error — try later", "Сбой сервиса — попробуйте позже");
    // Statuses without their own wording show the number: 418 gives "Error 418", the space coming
    // from the literal.
    return L10n::pick("Error ", "Ошибка ") + std::to_string(status);
}

}  // namespace

std::string LLMError::hud() const {
    switch (kind) {
        case Kind::http: return httpHud(status);
        case Kind::noKey: return L10n::pick("No key", "Нет ключа");
        case Kind::timeout: return L10n::pick("Timeout", "Таймаут");
        case Kind::network: return L10n::pick("No connection", "Нет связи");
        case Kind::badResponse: return L10n::pick("Empty reply", "Пустой ответ");
        case Kind::cancelled: return L10n::pick("Cancelled", "Отменено");
    }
    // Each named kind has returned by now; only a value outside the enum gets here, giving an
    // empty text.
    return {};
}

}  // namespace zanifa
