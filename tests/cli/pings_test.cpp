// Pings against a loopback HTTP server the test starts: a run's start and
// end reach the monitor in order (URL/start, then URL, URL/N or URL/fail
// with the end of the output as the body); a monitor that takes the
// connection and never answers delays neither the run nor the agent's
// answers, and its failure is logged without the URL's secret path.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_skedo.h"

namespace {

// Answers every request with 200 and keeps "METHOD PATH BODY" of each; or,
// `silent`, takes connections and never reads or answers them.
struct http_server {
    explicit http_server(bool silent_server = false) : silent(silent_server) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 16);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        if (!silent) worker = std::thread([this] { serve(); });
    }
    ~http_server() {
        stop = true;
        if (worker.joinable()) worker.join();
        close(listener);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

    void serve() {
        while (!stop) {
            pollfd entry{listener, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string text;
            char buffer[4096];
            std::size_t body_at = std::string::npos, length = 0;
            while (body_at == std::string::npos || text.size() < body_at + length) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0) break;
                text.append(buffer, std::size_t(got));
                if (body_at == std::string::npos && (body_at = text.find("\r\n\r\n")) != std::string::npos) {
                    body_at += 4;
                    const std::size_t header = text.find("Content-Length: ");
                    if (header != std::string::npos && header < body_at)
                        length = std::stoul(text.substr(header + 16));
                }
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
            if (write(fd, reply.data(), reply.size()) < 0) {}
            close(fd);
            const std::string line = text.substr(0, text.find(" HTTP/"));
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(line + " " + (body_at == std::string::npos ? "" : text.substr(body_at)));
        }
    }

    bool silent;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex mutex;
    std::vector<std::string> requests;
};

class Pings : public skedo_agent_test {};

TEST_F(Pings, StartAndEndOfEachRunInOrderWithTheOutput) {
    http_server monitor;
    struct ping_case {
        const char* name;
        const char* body;
        std::string end;  // the end's request line and body
    } cases[] = {
        {"fine", "echo all good", "POST /p/fine all good\n"},
        {"three", "echo bad; exit 3", "POST /p/three/3 bad\n"},
        {"killed", "kill -KILL $$", "POST /p/killed/fail \n"},
    };
    for (const ping_case& c : cases) {
        add(c.name, script(std::string(c.name) + ".sh", c.body),
            "Ping-url: \"" + monitor.url(std::string("/p/") + c.name) + "\"\n");
        skedo({"run", "--wait", c.name});
        ASSERT_TRUE(wait_until([&] { return monitor.seen().size() >= 2; })) << home.log();
        const std::vector<std::string> seen = monitor.seen();
        EXPECT_EQ(seen[0], std::string("GET /p/") + c.name + "/start ") << c.name;
        EXPECT_EQ(seen[1], c.end) << c.name;
        std::lock_guard<std::mutex> lock(monitor.mutex);
        monitor.requests.clear();
    }
    EXPECT_EQ(home.log().find("Ping of"), std::string::npos) << home.log();
}

// A monitor that takes the connection and never answers, and one that
// refuses it: the runs and the answers go on at once; the refused pings are
// tried three times and logged once, naming the monitor but not its path.
TEST_F(Pings, ADeadMonitorDelaysNothingAndAFailureIsLoggedWithoutTheSecret) {
    http_server dead(true);
    add("quick", script("quick.sh", "echo done"), "Ping-url: \"" + dead.url("/hang") + "\"\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(skedo({"run", "--wait", "quick"}).status, 0);
    EXPECT_EQ(skedo({"run", "--wait", "quick"}).status, 0);
    EXPECT_EQ(skedo({"status", "quick"}).status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    int refused_port = 0;
    {
        http_server closed(true);
        refused_port = closed.port;
    }
    const std::string refused = "http://user:pw@127.0.0.1:" + std::to_string(refused_port) + "/secret-token";
    add("refused", script("refused.sh", "true"), "Ping-url: \"" + refused + "\"\n");
    EXPECT_EQ(skedo({"run", "--wait", "refused"}).status, 0);
    EXPECT_EQ(skedo({"run", "--wait", "refused"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return home.log().find("Ping of \"refused\"") != std::string::npos; }))
        << home.log();
    EXPECT_EQ(home.log().find("secret-token"), std::string::npos) << home.log();
    EXPECT_EQ(home.log().find("pw@"), std::string::npos) << home.log();
    EXPECT_NE(
        home.log().find("to http://127.0.0.1:" + std::to_string(refused_port) + " failed after 3 tries"),
        std::string::npos)
        << home.log();
    // Once an hour for the event, however many of its pings fail.
    EXPECT_TRUE(clock.settle(2));
    std::string log = home.log();
    std::size_t lines = 0;
    for (std::size_t at = log.find("Ping of \"refused\""); at != std::string::npos;
         at = log.find("Ping of \"refused\"", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

// A libcurl.so.4 without the functions the agent needs: one line in the
// log for every run's pings, none sent, and the agent serves on (a second
// ping must not use the one function the first found).
TEST_F(Pings, ALibcurlThatCannotBeUsedIsLoggedOnceAndSendsNothing) {
    agent.stop();
    ASSERT_TRUE(agent.start({}, {clock.env(), "LD_LIBRARY_PATH=" SKEDO_CURL_WITHOUT_MOST_DIR}))
        << agent.stderr_text();
    http_server monitor;
    add("watched", script("watched.sh", "echo ran"), "Ping-url: \"" + monitor.url("/w") + "\"\n");
    EXPECT_EQ(skedo({"run", "--wait", "watched"}).status, 0);
    EXPECT_EQ(skedo({"run", "--wait", "watched"}).status, 0);
    EXPECT_EQ(skedo({"status", "watched"}).status, 0);
    EXPECT_TRUE(agent.running()) << agent.stderr_text();
    const std::string log = home.log();
    const std::string line = "Pings are not sent: libcurl could not be loaded (";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("curl_multi_init", first), std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_TRUE(monitor.seen().empty());
}

}  // namespace
