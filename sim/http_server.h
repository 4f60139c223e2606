#pragma once
// The camera's HTTP interface: "/status", "/capture" and "/control?var=...&val=...".
#include "faults.h"
#include "instrument.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/expected.h"

namespace httplib {
class Server;
}

namespace nd::sim {

/// Requests served at once; further connections wait for a free worker.
inline constexpr int kHttpWorkers = 64;
/// A connection that sends nothing for this long, within a request or between two, is
/// closed.
inline constexpr int kHttpReadTimeoutSeconds = 2;

class HttpServer {
public:
    /// Of the faults, "error" (status 500, body "ERROR"), "stall" (7 s before the answer)
    /// and "flash" (every K-th capture overexposed) act on HTTP requests.
    explicit HttpServer(Instrument& instrument, FaultSet faults = {}, int stallMs = 7000);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Listens on host:port (port 0 picks a free one) in a thread of its own.
    util::Status start(const std::string& host, int port);
    int port() const { return port_; }
    void stop();
    /// Called with the path and query of every request before it is answered (from the
    /// server's threads, one call at a time). Set before start().
    std::function<void(const std::string&)> onRequest;

private:
    /// Applies the request faults; true when the reply was replaced by "ERROR".
    bool injectFaults(HttpReply& reply);

    Instrument& instrument_;
    FaultSet faults_;
    int stallMs_;
    std::mutex faultMutex_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

/// Splits "HOST:PORT"; false when the form or the port number is wrong.
bool parseHostPort(const std::string& text, std::string& host, int& port);

} // namespace nd::sim
