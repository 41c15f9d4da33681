// Files and handles: open, read, write, close, duplicate, seek and flush on
// file descriptors (the pipe's handles are passed on to the pipe code), stdio
// streams by name, and the safe replacement of a whole file.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/os2svc_internal.h"

namespace {

// No write raises SIGPIPE, on sockets, pipes and the standard handles alike
// (the log falls back to a standard error whose reader may be gone): the
// write fails with EPIPE instead. Started programs get the default back.
const bool broken_pipes_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

// Open flags and mode to open(2) flags; -1 for a combination that means nothing.
int host_open_flags(int open_flags, int open_mode) {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (open_mode & 0x7) {
        case OPEN_ACCESS_READ: flags |= O_RDONLY; break;
        case OPEN_ACCESS_WRITE: flags |= O_WRONLY; break;
        case OPEN_ACCESS_READWRITE: flags |= O_RDWR; break;
        default: return -1;
    }
    if (open_mode & OPEN_WRITE_THROUGH) flags |= O_DSYNC;
    if (open_mode & OPEN_APPEND) flags |= O_APPEND;
    bool create = open_flags & OPEN_NEW_CREATE;
    bool open_existing = open_flags & OPEN_EXISTING_OPEN;
    bool replace = open_flags & OPEN_EXISTING_REPLACE;
    if (open_existing && replace) return -1;
    if (!open_existing && !replace && !create) return -1;
    if (create) flags |= (open_existing || replace) ? O_CREAT : O_CREAT | O_EXCL;
    if (replace) flags |= O_TRUNC;
    return flags;
}

int open_file(const std::string& path, svc_name_kind kind, int flags) {
    if ((flags & O_CREAT) && kind == NAME_DATA) {
        if (int rc = svc_make_parent_dirs(path)) return -rc;
    }
    if (int rc = svc_fault(SVC_OPEN)) return -svc_failure("open", path, rc);
    int fd = svc_retry([&] { return open(path.c_str(), flags, 0600); });
    return fd >= 0 ? fd : -svc_failure("open", path, errno);
}

// Writes everything with plain writes: SIGPIPE is ignored (above), so a
// vanished reader of a socket or pipe is EPIPE, and a file costs no failed
// send() first.
int write_all(int fd, const void* buffer, std::size_t size, std::size_t* written) {
    auto* bytes = static_cast<const char*>(buffer);
    *written = 0;
    while (*written < size) {
        const char* at = bytes + *written;
        const std::size_t left = size - *written;
        const ssize_t n = svc_retry([&] { return write(fd, at, left); });
        if (n < 0) return svc_failure("write", "fd " + std::to_string(fd), errno);
        if (n == 0) return svc_failure("write", "fd " + std::to_string(fd), EIO);
        *written += std::size_t(n);
    }
    return 0;
}

int open_flags_of_stdio_mode(const char* mode) {
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r': return plus ? O_RDWR : O_RDONLY;
        case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        default: return -1;
    }
}

// Flushes a directory so that a rename in it survives a crash. File systems
// that cannot flush a directory are not an error.
int flush_dir(const std::string& dir) {
    if (int rc = svc_fault(SVC_DIR_FLUSH)) return svc_failure("fsync", dir, rc);
    int fd = svc_retry([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return svc_failure("open", dir, errno);
    int rc = 0;
    if (svc_retry([&] { return fsync(fd); }) != 0 && errno != EINVAL && errno != ENOTSUP)
        rc = svc_failure("fsync", dir, errno);
    close(fd);
    return rc;
}

// A data file is opened at its target, without waiting on a FIFO, and only
// when it is a regular file. The open file or -code.
int open_data_file(const std::string& path, svc_name_kind kind, int flags) {
    std::string target;
    struct stat status;
    bool exists;
    if (int rc = svc_final_target(path, target, &status, &exists)) return -rc;
    int fd = open_file(target, kind, flags | O_NONBLOCK);
    if (fd < 0) return fd;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -svc_failure("open", target, SVC_NOT_REGULAR);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Temporaries of a replacement are "<dir>/.<name>.new-XXXXXX": hidden, and
// marked so that those a crash left behind can be told from a person's files.
std::string temporary_prefix(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + "." + path.substr(start) + ".new-";
}

}  // namespace

// Removes the temporaries that replacements killed midway left behind. Only
// one agent writes its database (it holds the exclusive semaphore), so any
// such file is stale.
void svc_remove_stale_temporaries(const std::string& path) {
    const std::string prefix = temporary_prefix(path);
    const std::string dir = svc_dir_of(path);
    const std::string leaf = prefix.substr(prefix.rfind('/') + 1);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() == leaf.size() + 6 && name.compare(0, leaf.size(), leaf) == 0)
            unlink((dir + "/" + name).c_str());
    }
    closedir(listing);
}

namespace {

// Freeing the blocks of a replaced file takes ext4 about 0.4 ms a megabyte.
// For a large file a thread of its own drops the last reference to it, so
// that the replacement does not wait for that; small files go at once.
constexpr int64_t RELEASED_LATER = 1 << 20;

void* close_descriptor(void* fd) {
    close(int(reinterpret_cast<intptr_t>(fd)));
    return nullptr;
}

void release_later(int fd) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, close_descriptor, reinterpret_cast<void*>(intptr_t(fd))) != 0)
        close(fd);
    pthread_attr_destroy(&attributes);
}

}  // namespace

int dos_open(const char* name, int* handle, int open_flags, int open_mode) {
    std::string path;
    svc_name_kind kind;
    if (int rc = svc_resolve(name, path, kind)) return rc;
    if (kind == NAME_PIPE) return svc_pipe_open(path, handle);
    int flags = host_open_flags(open_flags, open_mode);
    if (flags < 0) return svc_failure("open", path, EINVAL);
    int fd = (open_mode & OPEN_DATA_FILE) ? open_data_file(path, kind, flags) : open_file(path, kind, flags);
    if (fd < 0) return -fd;
    *handle = fd;
    return 0;
}

int dos_write(int handle, const void* buffer, std::size_t size, std::size_t* bytes_written) {
    *bytes_written = 0;
    if (int rc = svc_fault(SVC_WRITE)) return svc_failure("write", "fd " + std::to_string(handle), rc);
    return write_all(handle, buffer, size, bytes_written);
}

int dos_close(int handle) {
    if (svc_is_pipe_handle(handle)) return svc_pipe_close(handle);
    // Linux frees the descriptor even when close reports EINTR: never retry.
    if (close(handle) != 0 && errno != EINTR)
        return svc_failure("close", "fd " + std::to_string(handle), errno);
    return 0;
}

int dos_dup_handle(int handle, int* target) {
    std::string what = "fd " + std::to_string(handle);
    if (*target == -1) {
        int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return svc_failure("fcntl(F_DUPFD_CLOEXEC)", what, errno);
        *target = fd;
        return 0;
    }
    if (*target == handle) return fcntl(handle, F_GETFD) < 0 ? svc_failure("dup", what, errno) : 0;
    int flags = *target > 2 ? O_CLOEXEC : 0;
    for (;;) {
        if (dup3(handle, *target, flags) >= 0) return 0;
        // EBUSY: another thread is opening onto that number right now.
        if (errno != EINTR && errno != EBUSY) return svc_failure("dup3", what, errno);
    }
}

int dos_chg_file_ptr(int handle, long long distance, int method, long long* new_position) {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method < 0 || method > 2) return svc_failure("lseek", "fd " + std::to_string(handle), EINVAL);
    off_t position = lseek(handle, off_t(distance), whence[method]);
    if (position < 0) return svc_failure("lseek", "fd " + std::to_string(handle), errno);
    if (new_position != nullptr) *new_position = position;
    return 0;
}

int dos_flush(int handle) {
    std::string what = "fd " + std::to_string(handle);
    if (int rc = svc_fault(SVC_FLUSH)) return svc_failure("fsync", what, rc);
    if (svc_retry([&] { return fsync(handle); }) != 0) return svc_failure("fsync", what, errno);
    return 0;
}

int svc_descriptor_room(int* free_count, int* limit) {
    rlimit current;
    if (getrlimit(RLIMIT_NOFILE, &current) != 0) return svc_failure("getrlimit", "RLIMIT_NOFILE", errno);
    if (current.rlim_cur < current.rlim_max) {
        rlimit raised{current.rlim_max, current.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) current = raised;
    }
    // Past a few thousand free numbers the exact count does not matter.
    constexpr rlim_t COUNTED = 4096;
    const int counted = int(current.rlim_cur < COUNTED ? current.rlim_cur : COUNTED);
    *limit = current.rlim_cur == RLIM_INFINITY || current.rlim_cur > rlim_t(INT32_MAX)
                 ? INT32_MAX
                 : int(current.rlim_cur);
    *free_count = 0;
    for (int fd = 0; fd < counted; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) ++*free_count;
    return 0;
}

std::FILE* svc_fopen(const char* name, const char* mode) {
    std::string path;
    svc_name_kind kind;
    int rc = svc_resolve(name, path, kind);
    int flags = open_flags_of_stdio_mode(mode);
    if (rc == 0 && (flags < 0 || kind == NAME_PIPE)) rc = svc_failure("fopen", path, EINVAL);
    if (rc) {
        errno = rc;
        return nullptr;
    }
    int fd = open_file(path, kind, flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        errno = -fd;
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

int dos_move(const char* old_name, const char* new_name) {
    std::string from, to;
    svc_name_kind kind;
    if (int rc = svc_resolve(old_name, from, kind)) return rc;
    if (int rc = svc_resolve(new_name, to, kind)) return rc;
    if (rename(from.c_str(), to.c_str()) != 0) return svc_failure("rename", from, errno);
    return 0;
}

int dos_delete(const char* name) {
    std::string path;
    svc_name_kind kind;
    if (int rc = svc_resolve(name, path, kind)) return rc;
    if (unlink(path.c_str()) != 0) return svc_failure("unlink", path, errno);
    return 0;
}

int svc_identify_file(int handle, svc_file_identity* identity) {
    struct stat status;
    if (fstat(handle, &status) != 0) return svc_failure("fstat", "fd " + std::to_string(handle), errno);
    identity->device = uint64_t(status.st_dev);
    identity->inode = uint64_t(status.st_ino);
    identity->size = int64_t(status.st_size);
    return 0;
}

int svc_read_at(int handle, int64_t offset, void* buffer, std::size_t size, std::size_t* bytes_read) {
    ssize_t n = svc_retry([&] { return pread(handle, buffer, size, off_t(offset)); });
    if (n < 0) {
        *bytes_read = 0;
        return svc_failure("pread", "fd " + std::to_string(handle), errno);
    }
    *bytes_read = std::size_t(n);
    return 0;
}

int svc_replace_begin(const char* name, svc_replacement* replacement) {
    replacement->handle = -1;
    replacement->error = 0;
    std::string named;
    svc_name_kind kind;
    if (int rc = svc_resolve(name, named, kind)) return rc;
    if (kind == NAME_PIPE || kind == NAME_SEM) return svc_failure("replace", named, EINVAL);
    if (kind == NAME_DATA) {
        if (int rc = svc_make_parent_dirs(named)) return rc;
    }
    if (int rc = svc_check_writable(name)) return rc;
    // A link is written through: its target is what gets replaced.
    struct stat target;
    bool exists;
    if (int rc = svc_final_target(named, replacement->path, &target, &exists)) return rc;
    svc_remove_stale_temporaries(replacement->path);
    std::string temp = temporary_prefix(replacement->path) + "XXXXXX";
    if (int rc = svc_fault(SVC_OPEN)) return svc_failure("mkostemp", temp, rc);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return svc_failure("mkostemp", temp, errno);
    if (exists) fchmod(fd, target.st_mode & 07777);
    replacement->handle = fd;
    replacement->temporary = temp;
    replacement->written = 0;
    replacement->handed_on = 0;
    replacement->old_size = exists ? int64_t(target.st_size) : -1;
    return 0;
}

int svc_replace_write(svc_replacement* replacement, const void* data, std::size_t size) {
    if (replacement->error) return replacement->error;
    std::size_t written;
    int rc = svc_fault(SVC_WRITE);
    if (rc)
        rc = svc_failure("write", replacement->temporary, rc);
    else
        rc = write_all(replacement->handle, data, size, &written);
    if (rc) return replacement->error = rc;
    replacement->written += int64_t(size);
    // The disk starts on every few megabytes without being waited for, so
    // that the flush at the end has only the last of them left to wait for.
    constexpr int64_t HANDED_ON = 4 << 20;
    if (replacement->written - replacement->handed_on >= HANDED_ON) {
        sync_file_range(replacement->handle, replacement->handed_on,
                        replacement->written - replacement->handed_on, SYNC_FILE_RANGE_WRITE);
        replacement->handed_on = replacement->written;
    }
    return 0;
}

// A replacement not committed leaves the old file as it was.
svc_replacement::~svc_replacement() {
    if (handle < 0) return;
    close(handle);
    handle = -1;
    unlink(temporary.c_str());
}

int svc_replace_commit(svc_replacement* replacement) {
    int rc = replacement->error;
    const int fd = replacement->handle;
    const std::string& temp = replacement->temporary;
    if (rc == 0) {
        rc = svc_fault(SVC_FLUSH);
        if (rc)
            rc = svc_failure("fsync", temp, rc);
        else if (svc_retry([&] { return fsync(fd); }) != 0)
            rc = svc_failure("fsync", temp, errno);
    }
    replacement->handle = -1;
    if (close(fd) != 0 && rc == 0 && errno != EINTR) rc = svc_failure("close", temp, errno);
    // A large old file is held open through the rename and the directory
    // flush, which then need not wait for its blocks to be freed.
    const int old_file = rc == 0 && replacement->old_size >= RELEASED_LATER
                             ? open(replacement->path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
    if (rc == 0) {
        rc = svc_fault(SVC_RENAME);
        if (rc)
            rc = svc_failure("rename", temp, rc);
        else if (rename(temp.c_str(), replacement->path.c_str()) != 0)
            rc = svc_failure("rename", temp, errno);
    }
    if (rc) {
        if (old_file >= 0) close(old_file);
        unlink(temp.c_str());
        return rc;
    }
    // The new file is in place: a failed flush no longer undoes the change.
    const bool flushed = flush_dir(svc_dir_of(replacement->path)) == 0;
    if (old_file >= 0) release_later(old_file);
    return flushed ? 0 : SVC_NOT_FLUSHED;
}

int svc_replace_file(const char* name, const void* data, std::size_t size) {
    svc_replacement replacement;
    if (int rc = svc_replace_begin(name, &replacement)) return rc;
    svc_replace_write(&replacement, data, size);
    return svc_replace_commit(&replacement);
}
