#include "http_server.h"

#include <charconv>
#include <chrono>
#include <httplib.h>

namespace nd::sim {

bool parseHostPort(const std::string& text, std::string& host, int& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    return !p.empty() && ec == std::errc() && end == p.data() + p.size() && port >= 0 &&
           port <= 65535;
}

HttpServer::HttpServer(Instrument& instrument, FaultSet faults, int stallMs)
    : instrument_(instrument), faults_(faults), stallMs_(stallMs),
      server_(std::make_unique<httplib::Server>()) {
    // Every connection holds a worker while it is read, so clients that trickle their
    // request or connect and send nothing must neither starve the others nor hold a
    // worker for long: many workers, and a connection that is silent for the read
    // time-out (or idle that long between requests) is closed.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kHttpWorkers); };
    server_->set_read_timeout(kHttpReadTimeoutSeconds, 0);
    server_->set_keep_alive_timeout(kHttpReadTimeoutSeconds);
}

bool HttpServer::injectFaults(HttpReply& reply) {
    bool error = false, stall = false;
    {
        std::lock_guard lock(faultMutex_);
        error = faults_.hit(Fault::Error);
        stall = faults_.hit(Fault::Stall);
    }
    if (stall)
        // Real time, as the limit it must outlast.
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs_));
    if (error)
        reply = HttpReply{500, "text/plain", "ERROR"};
    return error;
}

HttpServer::~HttpServer() {
    stop();
}

util::Status HttpServer::start(const std::string& host, int port) {
    if (onRequest) {
        server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            {
                std::lock_guard lock(faultMutex_);
                onRequest(req.target);
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    auto send = [this](httplib::Response& res, HttpReply r) {
        injectFaults(r);
        res.status = r.status;
        // Every answer is fresh: a cached status or picture would be a stale one.
        res.set_header("Cache-Control", "no-store");
        res.set_content(r.body, r.contentType.c_str());
    };
    server_->Get("/status", [this, send](const httplib::Request&, httplib::Response& res) {
        send(res, instrument_.httpStatus());
    });
    server_->Get("/capture", [this, send](const httplib::Request&, httplib::Response& res) {
        bool flash = false;
        {
            std::lock_guard lock(faultMutex_);
            flash = faults_.hit(Fault::Flash);
        }
        send(res, instrument_.httpCapture(flash));
    });
    server_->Get("/control", [this, send](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("var") || !req.has_param("val")) {
            send(res, HttpReply{400, "text/plain", "ERROR var and val are needed"});
            return;
        }
        send(res, instrument_.httpControl(req.get_param_value("var"), req.get_param_value("val")));
    });
    if (port == 0)
        port_ = server_->bind_to_any_port(host.c_str());
    else
        port_ = server_->bind_to_port(host.c_str(), port) ? port : -1;
    if (port_ <= 0)
        return util::MakeError("cannot listen on " + host + ":" + std::to_string(port));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return {};
}

void HttpServer::stop() {
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

} // namespace nd::sim
