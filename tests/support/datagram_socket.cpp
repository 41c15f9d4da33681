// The test's datagram socket: bound, read with a timeout, removed at the end.
#include "support/datagram_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

double monotonic_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

datagram_socket::datagram_socket(const std::string& socket_path) : path(socket_path) {
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    // Room for a burst of a program's lines.
    int size = 4 << 20;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

datagram_socket::~datagram_socket() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
}

bool datagram_socket::receive(received_datagram* datagram, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    if (fd < 0 || poll(&entry, 1, timeout_ms) <= 0) return false;
    static char buffer[1 << 17];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) return false;
    *datagram = {std::string(buffer, std::size_t(got)), monotonic_seconds()};
    return true;
}

bool datagram_socket::receive_until(const std::string& text, int timeout_ms,
                                    std::vector<received_datagram>* seen) {
    const double give_up = monotonic_seconds() + timeout_ms / 1000.0;
    for (;;) {
        const int left = int((give_up - monotonic_seconds()) * 1000);
        received_datagram datagram;
        if (left <= 0 || !receive(&datagram, left)) return false;
        if (seen != nullptr) seen->push_back(datagram);
        if (datagram.bytes.find(text) != std::string::npos) return true;
    }
}
