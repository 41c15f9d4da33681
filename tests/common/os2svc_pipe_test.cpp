// The pipe over a real Unix-domain socket: one message per read and write,
// cut to the reader's buffer; stale sockets replaced; the client's failures
// (no agent, nobody listening, busy); peers of another user refused.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/os2svc.h"
#include "support/agent_process.h"

namespace {

constexpr const char* PIPE = "\\PIPE\\TEST";

struct Pipe : testing::Test {
    agent_home home;
    home_env env{home};
    int server = -1;

    void SetUp() override { ASSERT_EQ(dos_make_nmpipe(PIPE, &server), 0); }
    void TearDown() override {
        if (server != -1) dos_close(server);
    }
    std::string socket_path() const { return home.run_dir() + "/skedo/pipe/test"; }
};

// Waits until `fd` is readable, as the agent's loop does.
void wait_readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    poll(&watched, 1, 10000);
}

// The next client of the same user, taken as the agent's loop takes one:
// 0 with its connection, or the code of a failed accept.
int accept_client(int server, int* connection) {
    for (;;) {
        wait_readable(svc_pipe_listener(server));
        const int rc = svc_pipe_accept(server, connection);
        if (rc != EAGAIN) return rc;
    }
}

// The client's one message, once it has come.
int receive(int connection, void* buffer, std::size_t size, std::size_t* received) {
    for (;;) {
        wait_readable(connection);
        const int rc = svc_connection_receive(connection, buffer, size, received);
        if (rc != EAGAIN) return rc;
    }
}

// Serves `count` clients: each request comes back with its size appended.
std::thread echo_server(int server, int count) {
    return std::thread([server, count] {
        for (int i = 0; i < count; ++i) {
            int connection = -1;
            if (accept_client(server, &connection) != 0) return;
            unsigned char buffer[PIPE_MESSAGE_SIZE + 2];
            std::size_t n = 0;
            if (receive(connection, buffer, PIPE_MESSAGE_SIZE, &n) == 0) {
                buffer[n] = static_cast<unsigned char>(n >> 8);
                buffer[n + 1] = static_cast<unsigned char>(n);
                std::size_t written;
                svc_connection_send(connection, buffer, n + 2, &written);
            }
            svc_connection_close(connection);
        }
    });
}

// One exchange of a client, as the clients make it.
int transact(int client, const void* request, std::size_t size, void* reply, std::size_t room,
             std::size_t* length) {
    return svc_transact_within(client, request, size, reply, room, length, 10000);
}

std::size_t size_of_echo(const unsigned char* reply, std::size_t length) {
    return std::size_t(reply[length - 2]) << 8 | reply[length - 1];
}

TEST_F(Pipe, TransactionsOneMessageEachWayCutToTheReadersBuffer) {
    std::thread served = echo_server(server, 3);
    for (std::size_t size : {std::size_t(6), std::size_t(512), std::size_t(513)}) {
        SCOPED_TRACE(size);
        int client = -1;
        ASSERT_EQ(dos_open(PIPE, &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
                  0);
        std::vector<unsigned char> request(size, 'r');
        unsigned char reply[600];
        std::size_t length = 0;
        ASSERT_EQ(transact(client, request.data(), size, reply, sizeof reply, &length), 0);
        std::size_t kept = size > 512 ? 512 : size;
        EXPECT_EQ(length, kept + 2);
        EXPECT_EQ(size_of_echo(reply, length), kept);
        dos_close(client);
    }
    served.join();
}

TEST_F(Pipe, ClientFailuresWithoutAServer) {
    int client = -1;
    EXPECT_EQ(dos_open("\\PIPE\\NONE", &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE), ENOENT);
    EXPECT_EQ(dos_wait_nmpipe("\\PIPE\\NONE", 60000), ENOENT);  // at once
    // A socket file nobody listens on (a dead agent's).
    dos_close(server);
    server = -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    EXPECT_EQ(dos_open(PIPE, &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE), ECONNREFUSED);
    // ... which the next server replaces.
    ASSERT_EQ(dos_make_nmpipe(PIPE, &server), 0);
    std::thread served = echo_server(server, 1);
    ASSERT_EQ(dos_open(PIPE, &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE), 0);
    unsigned char reply[16];
    std::size_t length;
    EXPECT_EQ(transact(client, "ab", 2, reply, sizeof reply, &length), 0);
    EXPECT_EQ(length, 4u);
    dos_close(client);
    served.join();
}

TEST_F(Pipe, SomethingOtherThanASocketAtThePathIsNotReplaced) {
    std::string other = home.run_dir() + "/skedo/pipe/file";
    write_text_file(other, "keep");
    int second = -1;
    EXPECT_EQ(dos_make_nmpipe("\\PIPE\\FILE", &second), EEXIST);
    EXPECT_EQ(read_text_file(other), "keep");
    EXPECT_EQ(dos_make_nmpipe("\\NOT\\A\\PIPE", &second), SVC_BAD_NAME);
}

TEST_F(Pipe, FullBacklogIsBusyUntilTheServerTakesAClient) {
    std::vector<int> waiting;
    int client = -1, rc = 0;
    // Clients queue until the backlog is full; the next one is told "busy".
    for (int i = 0; i < 64 && (rc = dos_open(PIPE, &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE)) == 0;
         ++i)
        waiting.push_back(client);
    EXPECT_EQ(rc, SVC_PIPE_BUSY);
    EXPECT_GE(waiting.size(), std::size_t(PIPE_BACKLOG));
    EXPECT_EQ(dos_wait_nmpipe(PIPE, 10), 0);
    // Take one queued client (it sends and goes) and there is room again.
    std::size_t length;
    unsigned char reply[8];
    std::thread served = echo_server(server, 1);
    EXPECT_EQ(transact(waiting[0], "x", 1, reply, sizeof reply, &length), 0);
    served.join();
    EXPECT_EQ(dos_open(PIPE, &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE), 0);
    waiting.push_back(client);
    for (int fd : waiting) dos_close(fd);
}

TEST_F(Pipe, ServerReadAndWriteFailuresAreCodes) {
    unsigned char buffer[8];
    std::size_t n;
    std::thread client([this] {
        int fd = -1;
        ASSERT_EQ(dos_open(PIPE, &fd, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE), 0);
        shutdown(fd, SHUT_RD);  // will never read a reply
        std::size_t sent;
        dos_write(fd, "req", 3, &sent);
        dos_sleep(200);
        dos_close(fd);  // gone without sending anything more
    });
    int connection = -1;
    ASSERT_EQ(accept_client(server, &connection), 0);
    ASSERT_EQ(receive(connection, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(svc_connection_send(connection, "reply", 5, &n), EPIPE);
    EXPECT_EQ(receive(connection, buffer, sizeof buffer, &n), EPIPE);
    client.join();
    svc_connection_close(connection);
}

TEST_F(Pipe, InjectedAcceptFailureIsReturned) {
    svc_fail_nth(SVC_ACCEPT, 1, EMFILE);
    int connection = -1;
    EXPECT_EQ(svc_pipe_accept(server, &connection), EMFILE);
}

// As root, a client of another user can be made: the run directory is opened
// up for it (the server checked it when it was made), and the server must
// close that client unserved and go on to the next.
TEST_F(Pipe, ClientOfAnotherUserIsRefusedAndTheWaitGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string opened[] = {home.root, home.run_dir(), home.run_dir() + "/skedo",
                                  home.run_dir() + "/skedo/pipe"};
    for (const std::string& dir : opened) chmod(dir.c_str(), 0711);
    chmod(socket_path().c_str(), 0777);
    pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0) _exit(2);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = home.run_dir() + "/skedo/pipe/test";
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        send(fd, "\x04\x00\x06\x00\x00\x00", 6, MSG_NOSIGNAL);
        char reply[16];
        // Refused: the connection is closed (or reset, as the request was
        // never read) without a reply.
        ssize_t n = recv(fd, reply, sizeof reply, 0);
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 4);
    }
    testing::internal::CaptureStderr();
    std::thread served = echo_server(server, 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const std::string& dir : opened) chmod(dir.c_str(), 0700);
    int client = -1;
    int rc = dos_open(PIPE, &client, OPEN_EXISTING_OPEN, OPEN_ACCESS_READWRITE);
    EXPECT_EQ(rc, 0);
    if (rc != 0) {
        served.detach();  // still waiting for a client; the test has failed anyway
        testing::internal::GetCapturedStderr();
        return;
    }
    unsigned char reply[16];
    std::size_t length;
    EXPECT_EQ(transact(client, "ok", 2, reply, sizeof reply, &length), 0);
    EXPECT_EQ(length, 4u);
    dos_close(client);
    served.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "note_error: condition=1; Pipe client of user 65534 refused\n");
}

}  // namespace
