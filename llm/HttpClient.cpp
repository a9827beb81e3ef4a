/*
 * Runs one HTTP transfer to its end on the calling thread and reduces the result to an
 * HttpResponse. perform() borrows a multi handle, attaches a new easy handle to it and loops until
 * the transfer is done, cancelled or late. Meanwhile libcurl calls back into Sink for the answer
 * and Upload for the request body, and judge() combines what they recorded with libcurl's result
 * code. Both live on perform()'s stack, so the easy handle must be detached before they go. The
 * two URL helpers stand apart from this.
 */
#include "HttpClient.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "ConnectionCache.h"
#include "TextRules.h"

namespace zanifa::HttpClient {
namespace {

// Longest wait between two looks at the cancel token and the deadline.
constexpr int sliceMs = 50;
// Beyond any sensible setting; keeps the deadline arithmetic finite.
constexpr double longestTimeout = 7 * 24 * 3600.0;

// Collects the answer and remembers why onData stopped a transfer, since libcurl reports both
// reasons as the same write error.
struct Sink {
    CURL* easy = nullptr;
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    bool errorStatus = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        // The body of an error response is never read: stop the transfer here.
        sink->errorStatus = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Checked before appending, so the body never grows past the limit. With maxBody 10 and 6
    // bytes held, a chunk of 4 fits and a chunk of 5 is refused.
    if (sink->body.size() + n > sink->maxBody) {
        sink->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->body.append(data, n);
    return n;
}

// The request body, sent at most once per call. libcurl sends a request again on a fresh
// connection when a reused one dies after it was written and before anything came back; for a
// chat request that is the user's text reaching the service (and its bill) twice. Rewinding is
// allowed only after a response arrived (a redirect that keeps the body).
struct Upload {
    const std::string* body = nullptr;
    size_t offset = 0;
    bool answered = false;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    // Once everything is sent this is 0, which tells libcurl that the body has ended.
    size_t n = std::min(size * count, up->body->size() - up->offset);
    std::memcpy(buffer, up->body->data() + up->offset, n);
    up->offset += n;
    return n;
}

int onSeek(void* user, curl_off_t offset, int origin) {
    auto* up = static_cast<Upload*>(user);
    // The FAIL result ends the transfer with an error; CURL_SEEKFUNC_CANTSEEK would instead let
    // libcurl look for another way to rewind.
    if (!up->answered || origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > up->body->size())
        return CURL_SEEKFUNC_FAIL;
    up->offset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// libcurl calls this for each header line, the status line included, so the first line of a
// response is enough to permit a rewind. Returning less than the full size would abort the
// transfer.
size_t onHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Upload*>(user)->answered = true;
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The order matters: a transfer stopped by onData carries an error code, so the sink's flags are
// read before the code. An error status then still counts as completed, with its status and an
// empty body.
HttpResponse judge(CURLcode code, CURL* easy, Sink& sink) {
    HttpResponse r;
    if (sink.tooLarge) {
        r.outcome = HttpResponse::Outcome::tooLarge;
        return r;
    }
    if (code == CURLE_OK || sink.errorStatus) {
        r.outcome = HttpResponse::Outcome::completed;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
        if (r.status >= 200 && r.status <= 299) r.body = std::move(sink.body);
        return r;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) r.outcome = HttpResponse::Outcome::timedOut;
    else if (code == CURLE_ABORTED_BY_CALLBACK) r.outcome = HttpResponse::Outcome::cancelled;
    else r.outcome = HttpResponse::Outcome::failed;
    return r;
}

}  // namespace

HttpResponse perform(const HttpRequest& request, const CancelToken* cancel, const HttpOptions& options) {
    ConnectionCache& cache = ConnectionCache::shared();  // also initialises libcurl once

    // NaN and infinity become the one-week limit. A negative value gives a deadline of now, so the
    // transfer times out unless it finishes almost at once.
    double timeout = std::isfinite(request.timeout) ? std::min(request.timeout, longestTimeout) : longestTimeout;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(timeout, 0.0)));

    // Declared before the easy handle so it is given back after the easy handle is gone.
    struct Borrowed {
        ConnectionCache& cache;
        CURLM* m;
        bool own;
        ~Borrowed() {
            if (own) curl_multi_cleanup(m);
            else cache.release(m);
        }
    } multi{cache, options.freshConnection ? curl_multi_init() : cache.acquire(), options.freshConnection};
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // An empty HttpResponse has the outcome failed, which is what each early return here reports.
    if (!easy || !multi.m) return {};
    CURL* e = easy.get();

    Sink sink;
    sink.easy = e;
    sink.maxBody = request.maxBody;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (!next) return {};
        // Appending to a non-empty list returns the same head, so ownership is dropped first;
        // reset() alone would free the list it is about to keep. If appending fails, the old list
        // is still owned and gets freed.
        headers.release();
        headers.reset(next);
    }
    std::unique_ptr<curl_slist, ListDeleter> resolve;
    for (const auto& entry : options.resolve) {
        curl_slist* next = curl_slist_append(resolve.get(), entry.c_str());
        if (!next) return {};
        resolve.release();
        resolve.reset(next);
    }

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
    if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    Upload upload;
    if (request.postBody) {
        // The body is read from the caller's string without a copy; request must stay unchanged
        // until perform() returns.
        upload.body = &*request.postBody;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody->size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &upload);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &onSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &upload);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &upload);
    }
    if (timeout > 0) {
        // libcurl reads 0 as no limit, so a tiny timeout such as 0.0004 s is raised from 0 to 1
        // ms. The longest one, 604,800,000 ms, still fits a 32-bit long.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(timeout * 1000)));
    }
    if (request.headOnly) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    // Such a request also stays off the share object, so it neither uses nor leaves cached DNS or
    // TLS session data.
    if (options.freshConnection) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_SHARE, cache.share());
    }

    if (curl_multi_add_handle(multi.m, e) != CURLM_OK) return {};
    // Declared last so that it runs first on every return: the multi handle goes back to the pool
    // with no transfer attached, while the sink and upload still exist.
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi.m, e};

    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.m, &running) != CURLM_OK) return {};
        int queued = 0;
        // Looked at before the token and the deadline, so a transfer that has finished keeps its
        // result even if it was cancelled in the same round.
        while (CURLMsg* msg = curl_multi_info_read(multi.m, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) return judge(msg->data.result, e, sink);
        }
        if (cancel && cancel->isCancelled()) {
            HttpResponse r;
            r.outcome = HttpResponse::Outcome::cancelled;
            return r;
        }
        // Also covers a timeout of 0 or less, for which libcurl was given no limit.
        if (std::chrono::steady_clock::now() > deadline) {
            HttpResponse r;
            r.outcome = HttpResponse::Outcome::timedOut;
            return r;
        }
        // Wakes early on socket activity, so the slice delays only the reaction to a cancel, not
        // the data.
        curl_multi_poll(multi.m, nullptr, 0, sliceMs, nullptr);
    }
}

std::optional<std::string> host(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> result;
    // No scheme is guessed, so text without one gives none. Schemes libcurl can't transfer do
    // parse here; perform() refuses them.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
            std::string value(h);
            curl_free(h);
            if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
            if (!value.empty()) result = value;
        }
    }
    curl_url_cleanup(u);
    return result;
}

std::string endpoint(const std::string& base, const std::string& suffix) {
    std::string s = trim(base);
    size_t first = s.find_first_not_of('/');
    // A blank base or one made only of slashes leaves the bare suffix, in which host() finds no
    // host.
    if (first == std::string::npos) return suffix;
    size_t last = s.find_last_not_of('/');
    // For "x/v1//" and "/models", first is 0 and last is 3, giving "x/v1/models".
    return s.substr(first, last - first + 1) + suffix;
}

}  // namespace zanifa::HttpClient
