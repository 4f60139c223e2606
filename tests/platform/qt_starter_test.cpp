// The Qt process starter of nemadesk with real child processes: ending a started batch
// ends what the batch started too. A batch that started a tool and is ended mid-way must
// not leave the tool running (on Windows a job holds the tree; on POSIX a process group).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/batch_script.h"
#include "platform/qt/qt_services.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "util/paths.h"

namespace nd::platform {
namespace {

// A loopback port nobody listens on now (the probe's socket is closed again).
int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const int port = probe.serverPort();
    probe.close();
    return port;
}

bool Answers(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200'000);
    client.set_read_timeout(1, 0);
    return static_cast<bool>(client.Get("/"));
}

template <typename Condition> bool Within(int seconds, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(QtProcessStarter, EndingABatchEndsTheToolItStarted) {
    int argc = 1;
    char name[] = "qt_starter_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    nd::testing::TempDir dir("qt_starter");
    const int port = FreePort();
    ASSERT_GT(port, 0);
    // The batch starts the simulator's camera server, which runs until it is ended.
    // In the system's own spelling, as the program writes its batches.
    const auto sim = std::filesystem::path(nd::testing::AppProgram("ruvari8-sim")).make_preferred();
    const ScriptDialect dialect = NativeScriptDialect();
    BatchScript script;
    script.echoOff().run(ScriptWord::Path({util::PathToUtf8(sim)}),
                         {ScriptWord::Text("serve"), ScriptWord::Text("--http"),
                          ScriptWord::Text("127.0.0.1:" + std::to_string(port))},
                         true);
    const std::string path = util::PathToUtf8(dir.path() / ScriptFileName("serve", dialect));
    ASSERT_TRUE(WriteScript(path, script, dialect).ok());

    QtProcessStarter starter;
    const CommandLine command = ScriptCommand(path, dir.str(), dialect);
    ASSERT_TRUE(starter.start(command));
    ASSERT_TRUE(Within(30, [&] { return Answers(port); }))
        << "the batch never started the server:\n"
        << dir.read(ScriptFileName("serve", dialect));

    const std::string interpreter = dialect == ScriptDialect::WindowsBatch ? "cmd" : "sh";
    EXPECT_EQ(starter.endStarted(interpreter), 1);
    EXPECT_TRUE(Within(10, [&] { return !Answers(port); }))
        << "the server the batch started outlived the batch";
    EXPECT_EQ(starter.endStarted(interpreter), 0); // nothing of it is left to end
}

} // namespace
} // namespace nd::platform
