// The named pipe as an AF_UNIX SOCK_SEQPACKET socket: the agent's side (bind
// and listen, accept one client of the same user, bounded read, write without
// SIGPIPE) and the client's side (connect, busy backlog, one transaction).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "common/conditions.h"
#include "common/os2svc_internal.h"

namespace {

struct pipe_instance {
    int listen_fd = -1;  // -1: the slot is free
    std::string path;
    dev_t device = 0;  // identity of our socket file, to remove only our own
    ino_t inode = 0;
    std::string alias;  // a link to the socket under another name, or ""
};

constexpr int PIPE_HANDLE_BASE = 0x100000;
constexpr int PIPE_SLOTS = 8;

pipe_instance pipes[PIPE_SLOTS];
std::mutex pipes_mutex;  // guards slot allocation; each slot is used by one thread

pipe_instance* instance_of(int handle) {
    int slot = handle - PIPE_HANDLE_BASE;
    if (slot < 0 || slot >= PIPE_SLOTS || pipes[slot].listen_fd < 0) return nullptr;
    return &pipes[slot];
}

int fill_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return svc_failure("bind", path, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return 0;
}

// A stale socket is removed; anything else at the path is refused.
int clear_path(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : svc_failure("lstat", path, errno);
    if (!S_ISSOCK(status.st_mode)) return svc_failure("bind", path, EEXIST);
    if (unlink(path.c_str()) != 0) return svc_failure("unlink", path, errno);
    return 0;
}

int bind_and_listen(const std::string& path, int* listen_fd) {
    sockaddr_un address;
    if (int rc = fill_address(path, address)) return rc;
    if (int rc = clear_path(path)) return rc;
    // Non-blocking, so that a client gone between the wait and the accept
    // sends the wait on instead of blocking it.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return svc_failure("socket", path, errno);
    int rc = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        rc = svc_failure("bind", path, errno);
    else if (chmod(path.c_str(), 0600) != 0)
        rc = svc_failure("chmod", path, errno);
    else if (listen(fd, PIPE_BACKLOG) != 0)
        rc = svc_failure("listen", path, errno);
    if (rc) {
        close(fd);
        return rc;
    }
    *listen_fd = fd;
    return 0;
}

uid_t peer_user(int fd, bool* known) {
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    *known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
    return *known ? credentials.uid : uid_t(-1);
}

long long monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Waits until fd is readable, at most timeout_ms. 0, ETIMEDOUT or a code.
int wait_readable(int fd, long timeout_ms, const std::string& what) {
    long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        long long left = deadline - monotonic_ms();
        if (left < 0) left = 0;
        pollfd entry{fd, POLLIN, 0};
        int n = poll(&entry, 1, int(left));
        if (n > 0) return 0;
        if (n == 0) return svc_failure("poll", what, ETIMEDOUT);
        if (errno != EINTR) return svc_failure("poll", what, errno);
    }
}

// One whole message; 0 bytes means the peer is gone (EPIPE). `flags` for
// recv: MSG_DONTWAIT gives EAGAIN when no message is there yet.
int receive_message(int fd, void* buffer, std::size_t size, std::size_t* received, const std::string& what,
                    int flags = 0) {
    *received = 0;
    ssize_t n = svc_retry([&] { return recv(fd, buffer, size, flags); });
    if (n < 0) return svc_failure("recv", what, errno);
    if (n == 0) return svc_failure("recv", what, EPIPE);
    *received = std::size_t(n);
    return 0;
}

int send_message(int fd, const void* buffer, std::size_t size, std::size_t* sent, const std::string& what) {
    *sent = 0;
    ssize_t n = svc_retry([&] { return send(fd, buffer, size, MSG_NOSIGNAL); });
    if (n < 0) return svc_failure("send", what, errno == EAGAIN ? ETIMEDOUT : errno);
    *sent = std::size_t(n);
    return 0;
}

void set_send_timeout(int fd, long milliseconds) {
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

bool svc_is_pipe_handle(int handle) { return handle >= PIPE_HANDLE_BASE && instance_of(handle); }

int dos_make_nmpipe(const char* name, int* pipe_handle) {
    std::string path;
    if (int rc = svc_resolve_in_run_dir(name, NAME_PIPE, "make pipe", "pipe", path)) return rc;
    std::lock_guard<std::mutex> lock(pipes_mutex);
    int slot = 0;
    while (slot < PIPE_SLOTS && pipes[slot].listen_fd >= 0) ++slot;
    if (slot == PIPE_SLOTS) return svc_failure("make pipe", path, EMFILE);
    int fd = -1;
    if (int rc = bind_and_listen(path, &fd)) return rc;
    struct stat status;
    stat(path.c_str(), &status);
    pipes[slot] = pipe_instance{fd, path, status.st_dev, status.st_ino};
    *pipe_handle = PIPE_HANDLE_BASE + slot;
    return 0;
}

int svc_pipe_listener(int pipe_handle) {
    pipe_instance* pipe = instance_of(pipe_handle);
    return pipe != nullptr ? pipe->listen_fd : -1;
}

int svc_pipe_accept(int pipe_handle, int* connection) {
    *connection = -1;
    pipe_instance* pipe = instance_of(pipe_handle);
    if (pipe == nullptr) return svc_failure("accept", "handle", EBADF);
    for (;;) {
        if (int rc = svc_fault(SVC_ACCEPT)) return svc_failure("accept", pipe->path, rc);
        const int fd = accept4(pipe->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN) return EAGAIN;
            return svc_failure("accept", pipe->path, errno);
        }
        bool known;
        const uid_t user = peer_user(fd, &known);
        if (known && user == geteuid()) {
            *connection = fd;
            return 0;
        }
        // Noted before the client sees the connection closed.
        if (known)
            note_errorf(COND_PIPE, "Pipe client of user %d refused", int(user));
        else
            note_errorf(COND_PIPE, "Pipe client refused: credentials unknown (%d)", errno);
        close(fd);
    }
}

int svc_connection_receive(int connection, void* buffer, std::size_t size, std::size_t* received) {
    return receive_message(connection, buffer, size, received, "connection", MSG_DONTWAIT);
}

int svc_connection_send(int connection, const void* buffer, std::size_t size, std::size_t* sent) {
    int rc = send_message(connection, buffer, size, sent, "connection");
    return rc == ETIMEDOUT ? EAGAIN : rc;
}

void svc_connection_close(int connection) {
    if (connection >= 0) close(connection);
}

int svc_pipe_alias(int pipe_handle, const char* name) {
    std::string path;
    if (int rc = svc_resolve_in_run_dir(name, NAME_PIPE, "make pipe", "pipe", path)) return rc;
    std::lock_guard<std::mutex> lock(pipes_mutex);
    pipe_instance* pipe = instance_of(pipe_handle);
    if (pipe == nullptr) return svc_failure("make pipe", "handle", EBADF);
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode) && !S_ISLNK(status.st_mode))
            return svc_failure("symlink", path, EEXIST);
        if (unlink(path.c_str()) != 0) return svc_failure("unlink", path, errno);
    }
    // Relative, so that the link names the socket beside it wherever the directory is.
    const std::string target = pipe->path.substr(pipe->path.rfind('/') + 1);
    if (symlink(target.c_str(), path.c_str()) != 0) return svc_failure("symlink", path, errno);
    pipe->alias = path;
    return 0;
}

int svc_pipe_close(int handle) {
    std::lock_guard<std::mutex> lock(pipes_mutex);
    pipe_instance* pipe = instance_of(handle);
    close(pipe->listen_fd);
    if (!pipe->alias.empty()) unlink(pipe->alias.c_str());
    struct stat status;
    if (lstat(pipe->path.c_str(), &status) == 0 && status.st_dev == pipe->device &&
        status.st_ino == pipe->inode)
        unlink(pipe->path.c_str());
    *pipe = pipe_instance{};
    return 0;
}

int svc_pipe_open(const std::string& path, int* handle) {
    if (int rc = svc_check_run_dir(nullptr, false)) return rc;
    sockaddr_un address;
    if (int rc = fill_address(path, address)) return rc;
    // Non-blocking, so that a full backlog answers at once instead of waiting.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return svc_failure("socket", path, errno);
    int rc = 0;
    if (svc_retry([&] { return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); }) != 0)
        rc = svc_failure("connect", path, errno == EAGAIN ? SVC_PIPE_BUSY : errno);
    bool known;
    if (rc == 0 && (peer_user(fd, &known) != geteuid() || !known)) rc = svc_failure("connect", path, EACCES);
    if (rc == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        rc = svc_failure("fcntl(F_SETFL)", path, errno);
    if (rc) {
        close(fd);
        return rc;
    }
    *handle = fd;
    return 0;
}

int dos_wait_nmpipe(const char* name, long timeout_ms) {
    std::string path;
    svc_name_kind kind;
    if (int rc = svc_resolve(name, path, kind)) return rc;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return svc_failure("lstat", path, errno);
    constexpr long PAUSE_MS = 50;
    dos_sleep(timeout_ms < PAUSE_MS ? timeout_ms : PAUSE_MS);
    return 0;
}

int svc_transact_within(int handle, const void* request, std::size_t request_size, void* reply,
                        std::size_t reply_size, std::size_t* reply_length, long timeout_ms) {
    std::string what = "fd " + std::to_string(handle);
    std::size_t sent;
    *reply_length = 0;
    set_send_timeout(handle, timeout_ms);
    if (int rc = send_message(handle, request, request_size, &sent, what)) return rc;
    if (int rc = wait_readable(handle, timeout_ms, what)) return rc;
    return receive_message(handle, reply, reply_size, reply_length, what);
}

int svc_send_within(int handle, const void* message, std::size_t size, long timeout_ms) {
    std::string what = "fd " + std::to_string(handle);
    std::size_t sent;
    set_send_timeout(handle, timeout_ms);
    return send_message(handle, message, size, &sent, what);
}

int svc_receive_within(int handle, void* reply, std::size_t reply_size, std::size_t* reply_length,
                       long timeout_ms) {
    std::string what = "fd " + std::to_string(handle);
    *reply_length = 0;
    if (int rc = wait_readable(handle, timeout_ms, what)) return rc;
    return receive_message(handle, reply, reply_size, reply_length, what);
}
