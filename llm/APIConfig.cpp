/*
 * Copies the settings into an APIConfig and then looks up the key under the base URL just read, so
 * address and key stay paired.
 */
#include "APIConfig.h"

#include "Keychain.h"
#include "Prefs.h"

namespace zanifa {

APIConfig storedAPIConfigWithoutKey() {
    APIConfig c;
    c.baseURL = Prefs::baseURL();
    c.model = Prefs::model();
    c.prompt = Prefs::prompt();
    c.temperature = Prefs::temperature();
    c.timeout = Prefs::timeout();
    return c;
}

APIConfig storedAPIConfig() {
    APIConfig c = storedAPIConfigWithoutKey();
    c.apiKey = Keychain::get(Keychain::entryOfAddress(c.baseURL));
    return c;
}

}  // namespace zanifa
