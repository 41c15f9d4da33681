// Return codes of the service layer: the one place where a failed call becomes
// a code and a readable last-failure text.
#include <cstdio>
#include <cstring>

#include "common/os2svc_internal.h"

namespace {

thread_local char last_failure[256];

}  // namespace

const char* svc_last_failure() { return last_failure; }

const char* svc_error_text(int error) {
    switch (error) {
        case SVC_BAD_NAME: return "name cannot be mapped";
        case SVC_UNSAFE_DIR: return "run directory not owned by the user alone";
        case SVC_PIPE_BUSY: return "pipe busy";
        case SVC_STOPPING: return "stop signal received";
        case SVC_NOT_REGULAR: return "not a regular file";
        case SVC_FOREIGN_LINK: return "symbolic link owned by another user";
        case SVC_NOT_FLUSHED: return "replaced, but the directory was not flushed";
        default: return std::strerror(error);
    }
}

int svc_failure(const char* call, const std::string& path, int error) {
    if (error <= 0) error = EIO;  // a call that failed without saying why
    const char* reason = svc_error_text(error);
    std::snprintf(last_failure, sizeof last_failure, "%s(%s): %s", call, path.c_str(), reason);
    return error;
}
