#pragma once
// GET requests to the instrument's camera. Every request bypasses caches (no-cache
// headers, nothing kept) and gives up after a few seconds, so a camera that accepts a
// connection and never answers cannot freeze the program.
#include <string>

namespace nd::device {

inline constexpr int kDefaultHttpTimeoutMs = 3000;

class HttpClient {
public:
    explicit HttpClient(int timeoutMs = kDefaultHttpTimeoutMs) : timeoutMs_(timeoutMs) {}

    // The body (at most 1024 bytes); "-1" when no connection or request could be made,
    // the request timed out or the camera answered with an error status; empty when
    // the body could not be read.
    std::string httpGetText(const std::string& url) const;
    // Fetches the URL into a file (written whole under a temporary name, then renamed);
    // true on success. The file is left as it was on failure.
    bool downloadFile(const std::string& sourceUrl, const std::string& localFile) const;

    int timeoutMs() const { return timeoutMs_; }

private:
    int timeoutMs_;
};

} // namespace nd::device
