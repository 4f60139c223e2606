#include "device/http_client.h"

#include <chrono>
#include <httplib.h>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::device {

namespace {

constexpr std::size_t kTextLimit = 1024;
constexpr std::size_t kFileLimit = 64u << 20; // far above any camera frame

struct Target {
    std::string hostPort; // "host" or "host:port"
    std::string path;     // "/..." with its query
};

// For host:81/a?x=1 after the scheme, hostPort is host:81 and path is /a?x=1; without a slash the
// path becomes /. Another scheme, an empty host, or blanks or an @ in the host part make the URL
// unusable.
bool SplitUrl(const std::string& url, Target& target) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    const std::size_t slash = url.find('/', scheme.size());
    target.hostPort = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos
                                                                           : slash - scheme.size());
    target.path = slash == std::string::npos ? "/" : url.substr(slash);
    return !target.hostPort.empty() &&
           target.hostPort.find_first_of(" \t\r\n@") == std::string::npos;
}

enum class Outcome { NoConnection, ReadFailed, Ok };

// One GET that never waits longer than about twice the time-out in all. `keep` receives
// the body bytes and returns false to stop reading.
Outcome Get(const std::string& url, int timeoutMs,
            const std::function<bool(const char*, std::size_t)>& keep) {
    Target target;
    if (!SplitUrl(url, target)) {
        return Outcome::NoConnection;
    }
    httplib::Client client("http://" + target.hostPort);
    // Real time even under a sped-up test clock: the camera's work on a picture is not sped up.
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    client.set_keep_alive(false);
    // Never served from a cache on the way: every status and picture is fresh.
    const httplib::Headers headers = {{"Cache-Control", "no-cache, no-store"},
                                      {"Pragma", "no-cache"},
                                      {"User-Agent", "HTTP GET Example"}};
    // The read time-out starts afresh with each piece, so a slow trickle could go on for long.
    // This limit covers the whole body: 6 s for a time-out of 3000 ms.
    const auto deadline = std::chrono::steady_clock::now() + 2 * timeout;
    bool headersIn = false, good = false, stopped = false, late = false;
    const auto result = client.Get(
        target.path, headers,
        [&](const httplib::Response& response) {
            headersIn = true;
            good = response.status >= 200 && response.status < 300;
            return good;
        },
        [&](const char* data, std::size_t length) {
            if (std::chrono::steady_clock::now() > deadline) {
                late = true;
                return false;
            }
            if (!keep(data, length)) {
                // httplib reports a read cancelled by the callback as a failed result; this flag
                // tells a wanted stop from a broken transfer.
                stopped = true;
                return false;
            }
            return true;
        });
    if (!headersIn || !good || late) {
        // No answer, an answer that came too slowly, or the camera refused the request.
        return Outcome::NoConnection;
    }
    if (!result && !stopped) {
        return Outcome::ReadFailed;
    }
    return Outcome::Ok;
}

} // namespace

std::string HttpClient::httpGetText(const std::string& url) const {
    std::string body;
    const Outcome outcome = Get(url, timeoutMs_, [&body](const char* data, std::size_t length) {
        // The size stays at or below the limit, so the subtraction cannot wrap. With 1000 bytes
        // held and 100 arriving, 24 are taken and reading stops, which Get reports as Ok.
        body.append(data, std::min(length, kTextLimit - body.size()));
        return body.size() < kTextLimit;
    });
    switch (outcome) {
    case Outcome::NoConnection:
        return "-1";
    case Outcome::ReadFailed:
        return {};
    default:
        return body;
    }
}

bool HttpClient::downloadFile(const std::string& sourceUrl, const std::string& localFile) const {
    std::string body;
    bool tooLarge = false;
    const Outcome outcome = Get(sourceUrl, timeoutMs_, [&](const char* data, std::size_t length) {
        if (body.size() + length > kFileLimit) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    // A stop for size also comes back as Ok, hence the separate flag. An empty body is refused so
    // that it cannot replace an existing file.
    if (outcome != Outcome::Ok || tooLarge || body.empty()) {
        return false;
    }
    return util::WriteFileAtomic(util::PathFromUtf8(localFile), body).ok();
}

} // namespace nd::device
