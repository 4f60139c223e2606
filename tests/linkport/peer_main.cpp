// linkport_peer: a scripted instrument on a pseudo-terminal for tests that run linkport
// in another environment (the Windows build under wine).
//
//   linkport_peer LINK [COMMAND=text:ANSWER | COMMAND=file:PAYLOAD]...
//
// LINK becomes a symbolic link to the pseudo-terminal. A text answer is sent with CR LF,
// a file as one binary frame. Every received command is printed on its own line. Runs
// until it gets SIGTERM or SIGINT.
#include "pty_peer.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv) {
    using nd::linkport::testing::PtyPeer;
    if (argc < 2) {
        std::cerr << "usage: linkport_peer LINK [COMMAND=text:ANSWER|COMMAND=file:PAYLOAD]...\n";
        return 2;
    }
    std::map<std::string, std::string> answers; // command -> bytes to send
    for (int i = 2; i < argc; ++i) {
        const std::string rule = argv[i];
        const auto eq = rule.find('=');
        const std::string command = rule.substr(0, eq);
        const std::string what = eq == std::string::npos ? "" : rule.substr(eq + 1);
        if (what.rfind("text:", 0) == 0) {
            answers[command] = what.substr(5) + "\r\n";
        } else if (what.rfind("file:", 0) == 0) {
            std::ifstream in(what.substr(5), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            const std::string data = s.str();
            if (!in) {
                std::cerr << "linkport_peer: cannot read " << what.substr(5) << "\n";
                return 2;
            }
            answers[command] = PtyPeer::Frame(std::vector<std::uint8_t>(data.begin(), data.end()));
        } else {
            std::cerr << "linkport_peer: bad rule " << rule << "\n";
            return 2;
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    PtyPeer peer;
    const std::string link = argv[1];
    ::unlink(link.c_str());
    if (::symlink(peer.Path().c_str(), link.c_str()) != 0) {
        std::cerr << "linkport_peer: cannot link " << link << "\n";
        return 2;
    }
    peer.Serve([&answers](PtyPeer& p, const std::string& command) {
        std::cout << command << std::endl;
        const auto it = answers.find(command);
        if (it != answers.end())
            p.Send(it->second);
    });
    while (!stopRequested)
        ::usleep(50000);
    peer.Stop();
    ::unlink(link.c_str());
    return 0;
}
