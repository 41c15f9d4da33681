// Return codes of the service layer: the one place where a failed call becomes
// a code and a readable last-failure text.
#include <cstdio>
#include <cstring>

#include "common/os2svc_internal.h"

namespace {

thread_local char last_failure[256];

}  // namespace

const char* svc_last_failure() { return last_failure; }

int svc_failure(const char* call, const std::string& path, int error) {
    if (error <= 0) error = EIO;  // a call that failed without saying why
    const char* reason;
    switch (error) {
        case SVC_BAD_NAME: reason = "name cannot be mapped"; break;
        case SVC_UNSAFE_DIR: reason = "run directory not owned by the user alone"; break;
        case SVC_PIPE_BUSY: reason = "pipe busy"; break;
        case SVC_STOPPING: reason = "stop signal received"; break;
        case SVC_NOT_REGULAR: reason = "not a regular file"; break;
        case SVC_FOREIGN_LINK: reason = "symbolic link owned by another user"; break;
        case SVC_NOT_FLUSHED: reason = "replaced, but the directory was not flushed"; break;
        default: reason = std::strerror(error); break;
    }
    std::snprintf(last_failure, sizeof last_failure, "%s(%s): %s", call, path.c_str(), reason);
    return error;
}
