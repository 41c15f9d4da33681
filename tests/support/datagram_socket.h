// Test helper: a datagram socket bound at a path of the test's, standing in
// for the service manager's NOTIFY_SOCKET or the journal's socket, and the
// datagrams it has received, each with when it came.
#pragma once

#include <string>
#include <vector>

struct received_datagram {
    std::string bytes;
    double at;  // seconds on the monotonic clock
};

struct datagram_socket {
    explicit datagram_socket(const std::string& path);
    ~datagram_socket();
    datagram_socket(const datagram_socket&) = delete;
    datagram_socket& operator=(const datagram_socket&) = delete;

    // Waits up to timeout_ms for the next datagram; false when none came.
    bool receive(received_datagram* datagram, int timeout_ms = 10000);
    // Receives until one holds `text`; every datagram received meanwhile
    // (that one last) is added to `seen` when given.
    bool receive_until(const std::string& text, int timeout_ms = 10000,
                       std::vector<received_datagram>* seen = nullptr);

    std::string path;
    int fd = -1;
};

double monotonic_seconds();
