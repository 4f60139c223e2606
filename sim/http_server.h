#pragma once
// The camera's HTTP interface: "/status", "/capture" and "/control?var=...&val=...".
#include "instrument.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace nd::sim {

class HttpServer {
public:
    explicit HttpServer(Instrument& instrument);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Listens on host:port (port 0 picks a free one) in a thread of its own.
    bool start(const std::string& host, int port, std::string& error);
    int port() const { return port_; }
    void stop();

private:
    Instrument& instrument_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

/// Splits "HOST:PORT"; false when the form or the port number is wrong.
bool parseHostPort(const std::string& text, std::string& host, int& port);

} // namespace nd::sim
