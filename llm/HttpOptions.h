#pragma once

#include <string>
#include <vector>

namespace zanifa {

// Transport settings beyond the request itself. The defaults are what the program uses;
// the others exist for tests and benchmarks against local stand-in services.
struct HttpOptions {
    // Entries "host:port:address" that bypass name resolution (libcurl's resolve list).
    std::vector<std::string> resolve;
    // A certificate bundle to trust instead of the system's.
    std::string caFile;
    // Open a new connection for this request and keep nothing of it afterwards.
    bool freshConnection = false;
};

}  // namespace zanifa
