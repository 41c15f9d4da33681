// What the files of the service layer share and nobody above the layer uses:
// name resolution with its kind, the run directory check, the one function
// that turns a failed call into a return code, retry helpers and the
// fault-injection check.
#pragma once

#include <cerrno>
#include <string>

#include "common/os2svc.h"

enum svc_name_kind { NAME_HOST, NAME_DATA, NAME_PIPE, NAME_SEM };

// Resolves a name into a host path and tells where it lies. 0 or SVC_BAD_NAME.
int svc_resolve(const char* name, std::string& path, svc_name_kind& kind);

// Makes sure <run> exists (when `create`) and is a directory owned by the user
// that group and others cannot enter, then (when `sub` is not null and
// `create`) the subdirectory <run>/<sub>. 0, ENOENT (absent, not created) or
// SVC_UNSAFE_DIR.
int svc_check_run_dir(const char* sub, bool create);

// Resolves the name of a pipe or a semaphore (`kind`) into a host path in
// the run directory, which it makes with its subdirectory `sub` and checks.
// 0, SVC_BAD_NAME for a name of another kind (recorded as a failure of
// `call`), or a code of svc_resolve or svc_check_run_dir.
int svc_resolve_in_run_dir(const char* name, svc_name_kind kind, const char* call, const char* sub,
                           std::string& path);

// Records "call(path): reason" as this thread's last failure and returns the
// return code for `error` (an errno value, or an SVC_ code passed through).
int svc_failure(const char* call, const std::string& path, int error);

// Runs a system call again while it fails with EINTR.
template <typename Call>
auto svc_retry(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// 0, or the error a test has chosen for this call of `call` (counting it).
// Defined by common/faults/faults.cpp in test builds, else always 0.
int svc_fault(svc_call call);

// Milliseconds added to the wall clock: a test build's SKEDO_CLOCK_FILE, else 0.
int64_t svc_clock_shift_ms();
// Milliseconds added to the boot clock: the time that file says the machine
// was suspended, else 0.
int64_t svc_asleep_shift_ms();
// Milliseconds added to the monotonic clock: the time that file says has
// passed beyond the real time, else 0.
int64_t svc_elapsed_shift_ms();
// Both at once, as one reading of the file.
void svc_clock_shifts(int64_t* wall_ms, int64_t* elapsed_ms);
// A new descriptor, one for each caller, that becomes readable when that file
// changes, or -1 (no file, or a build without it); after it did,
// svc_clock_shift_reread drains it and reads the shift again (with -1 it only
// reads again: a test that wrote the file, or changed SKEDO_CLOCK_FILE, in
// this process).
int svc_clock_shift_watch();
void svc_clock_shift_reread(int watch);

// The id dos_create_thread gave the calling thread; 1 for the main thread.
extern thread_local int svc_thread_id;

// The pipe handles live in their own range, apart from file descriptors.
bool svc_is_pipe_handle(int handle);
int svc_pipe_close(int handle);
// Client side: connects to the socket at `path`.
int svc_pipe_open(const std::string& path, int* handle);

// The directory part of a host path ("." for a bare name).
std::string svc_dir_of(const std::string& path);
// Follows the symbolic links that `path` itself is, as the user may (see
// svc_check_data_file), into `target`; *status is the target's lstat and
// *exists whether it is there. 0 when the target is absent or a regular file;
// SVC_NOT_REGULAR, SVC_FOREIGN_LINK, ELOOP or the lstat error otherwise.
struct stat;
int svc_final_target(const std::string& path, std::string& target, struct stat* status, bool* exists);
// Removes the temporaries of replacements of the file at `path` (a target,
// links followed) that a killed writer left; call only while holding its lock.
void svc_remove_stale_temporaries(const std::string& path);
