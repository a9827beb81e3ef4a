#pragma once

#include <string>

namespace zanifa {

// The connection settings of one model request.
struct APIConfig {
    std::string baseURL;  // as typed; whitespace and slashes around it are tolerated
    std::string model;
    std::string prompt;
    double temperature = 0.2;
    double timeout = 15;  // seconds for the whole request
    std::string apiKey;   // may be empty
};

// The current configuration from the settings and the key store, read afresh at every call.
APIConfig storedAPIConfig();
// The same without touching the key store: apiKey stays empty.
APIConfig storedAPIConfigWithoutKey();

}  // namespace zanifa
