#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "CancelToken.h"
#include "HttpOptions.h"

namespace zanifa {

struct HttpRequest {
    std::string url;
    std::optional<std::string> postBody;  // POST with this body; GET when none
    std::vector<std::string> headers;     // "Name: value"
    double timeout = 15;                  // seconds for the whole transfer
    size_t maxBody = 4 * 1024 * 1024;     // a longer answer is refused
    // HEAD instead of GET: leaves a connection to the address in the shared pool (a new one
    // only when none is alive) without a body either way.
    bool headOnly = false;
};

struct HttpResponse {
    enum class Outcome {
        completed,  // an HTTP response arrived; see status and body
        timedOut,
        cancelled,
        failed,     // no connection, refused, bad TLS, not HTTP…
        tooLarge,   // the answer body passed maxBody
    };
    Outcome outcome = Outcome::failed;
    long status = 0;
    std::string body;  // only kept for a status in 200…299
};

// Blocking HTTP(S) on libcurl's multi interface. The calling thread drives its own transfer in
// 0.05 s slices and gives up as soon as the token is cancelled or the deadline has passed.
// Connections are shared process-wide; certificates are verified; redirects are followed
// within http and https, and libcurl keeps the Authorization header from any other host.
namespace HttpClient {

HttpResponse perform(const HttpRequest& request, const CancelToken* cancel, const HttpOptions& options);

// The host of an absolute URL (an IPv6 address without its brackets), or none when the text
// does not parse as one or has no host.
std::optional<std::string> host(const std::string& url);

// The base address trimmed of whitespace and then of every "/" at both ends, plus the suffix.
std::string endpoint(const std::string& base, const std::string& suffix);

}  // namespace HttpClient
}  // namespace zanifa
