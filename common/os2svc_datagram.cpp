// Datagrams on Unix sockets: what the agent tells the service manager
// (NOTIFY_SOCKET) and writes to the journal (its native protocol). Never
// blocking: a reader that is behind loses the datagram, the agent waits for
// nobody.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "common/os2svc_internal.h"

int svc_open_datagram(int* handle) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return svc_failure("socket", "AF_UNIX datagram", errno);
    *handle = fd;
    return 0;
}

int svc_send_datagram(int handle, const char* path, const void* bytes, std::size_t size) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof address.sun_path) return svc_failure("sendto", path, ENAMETOOLONG);
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@') address.sun_path[0] = '\0';  // an abstract name has no terminator
    const socklen_t address_size =
        socklen_t(offsetof(sockaddr_un, sun_path) + length + (path[0] == '@' ? 0 : 1));
    const ssize_t sent = svc_retry([&] {
        return sendto(handle, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                      address_size);
    });
    return sent < 0 ? svc_failure("sendto", path, errno) : 0;
}

int svc_loop_stall_ms() { return svc_fault(SVC_LOOP_STALL); }
