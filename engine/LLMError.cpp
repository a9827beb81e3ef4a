#include "LLMError.h"

#include "L10n.h"

namespace zanifa {

std::string LLMError::hud() const {
    switch (kind) {
        case Kind::http: return L10n::pick("Error ", "Ошибка ") + std::to_string(status);
        case Kind::noKey: return L10n::pick("No key", "Нет ключа");
        case Kind::timeout: return L10n::pick("Timeout", "Таймаут");
        case Kind::network: return L10n::pick("No connection", "Нет связи");
        case Kind::badResponse: return L10n::pick("Empty reply", "Пустой ответ");
        case Kind::cancelled: return L10n::pick("Cancelled", "Отменено");
    }
    return {};
}

}  // namespace zanifa
