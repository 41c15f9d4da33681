// Safe data files: following a file's own symbolic links only as far as the
// kernel's protected-symlinks rule allows, telling regular files from FIFOs,
// devices and directories, whether a file may be written, and the lock that
// stands for one data file for the life of the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/os2svc_internal.h"

namespace {

constexpr int MOST_LINKS = 40;  // as the kernel's own limit on a path's links

// A link may be followed when it is the user's own, or its directory's
// owner's: what the kernel's protected-symlinks rule allows in a shared,
// sticky directory, here applied in every directory.
bool may_follow(const std::string& link, const struct stat& status) {
    if (status.st_uid == geteuid()) return true;
    struct stat dir;
    return stat(svc_dir_of(link).c_str(), &dir) == 0 && dir.st_uid == status.st_uid;
}

std::vector<int> held_locks;  // kept open, and so locked, until the process ends
std::mutex held_locks_mutex;
int identity_lock = -1;  // the data file itself, open and locked (svc_lock_file_identity)

std::string link_text(const std::string& link) {
    std::string text(4096, '\0');
    ssize_t n = readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return "";
    text.resize(std::size_t(n));
    return text;
}

}  // namespace

std::string svc_dir_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int svc_open_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null_fd = svc_retry([&] { return open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); });
        if (null_fd < 0) return svc_failure("open", "/dev/null", errno);
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    return 0;
}

int svc_final_target(const std::string& path, std::string& target, struct stat* status, bool* exists) {
    target = path;
    *exists = false;
    for (int hop = 0; hop <= MOST_LINKS; ++hop) {
        if (lstat(target.c_str(), status) != 0) {
            if (errno == ENOENT) return 0;
            return svc_failure("lstat", target, errno);
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            return S_ISREG(status->st_mode) ? 0 : svc_failure("open", target, SVC_NOT_REGULAR);
        }
        if (!may_follow(target, *status)) return svc_failure("open", target, SVC_FOREIGN_LINK);
        std::string text = link_text(target);
        if (text.empty()) return svc_failure("readlink", target, errno ? errno : EIO);
        target = text[0] == '/' ? text : svc_dir_of(target) + "/" + text;
    }
    return svc_failure("open", path, ELOOP);
}

namespace {

// Where a data file's name leads: its target, what kind of name it is, and
// the target's status when it exists.
struct data_file {
    std::string target;
    svc_name_kind kind;
    struct stat status;
    bool exists;
};

int find_data_file(const char* name, data_file& file) {
    std::string path;
    if (int rc = svc_resolve(name, path, file.kind)) return rc;
    if (file.kind == NAME_PIPE || file.kind == NAME_SEM) return svc_failure("open", path, SVC_NOT_REGULAR);
    return svc_final_target(path, file.target, &file.status, &file.exists);
}

}  // namespace

int svc_check_data_file(const char* name) {
    data_file file;
    return find_data_file(name, file);
}

namespace {

bool is_zone_file(const std::string& path) {
    int fd = svc_retry([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return false;
    char magic[4] = {};
    struct stat status;
    const bool zone = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && read(fd, magic, 4) == 4 &&
                      std::memcmp(magic, "TZif", 4) == 0;
    close(fd);
    return zone;
}

// "std offset...": a name of three or more letters, or one in angle
// brackets, followed by an offset that begins with a digit or a sign.
bool is_posix_rule(const char* tz) {
    const char* at = tz;
    if (*at == '<') {
        at = std::strchr(at, '>');
        if (at == nullptr) return false;
        ++at;
    } else {
        while ((*at >= 'A' && *at <= 'Z') || (*at >= 'a' && *at <= 'z')) ++at;
        if (at - tz < 3) return false;
    }
    if (*at == '+' || *at == '-') ++at;
    return *at >= '0' && *at <= '9';
}

}  // namespace

bool svc_time_zone_known(const char* tz) {
    if (tz == nullptr || *tz == '\0') return true;
    const bool file_only = *tz == ':';
    const char* name = file_only ? tz + 1 : tz;
    if (*name == '\0') return true;
    const char* dir = std::getenv("TZDIR");
    const std::string path = *name == '/'
                                 ? std::string(name)
                                 : std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    if (is_zone_file(path)) return true;
    return !file_only && is_posix_rule(name);
}

int svc_data_file_state(const char* name, svc_file_state* state) {
    data_file file;
    *state = svc_file_state{};
    if (int rc = find_data_file(name, file)) return rc;
    if (!file.exists) return 0;
    *state = {true, uint64_t(file.status.st_dev), uint64_t(file.status.st_ino), int64_t(file.status.st_size),
              int64_t(file.status.st_mtim.tv_sec) * 1000000000 + file.status.st_mtim.tv_nsec};
    return 0;
}

int svc_check_writable(const char* name) {
    data_file file;
    if (int rc = find_data_file(name, file)) return rc;
    if (!file.exists) return 0;
    // The superuser may write anything, but a file that no one may write is
    // meant to stay as it is.
    if ((file.status.st_mode & 0222) == 0) return svc_failure("write", file.target, EACCES);
    if (faccessat(AT_FDCWD, file.target.c_str(), W_OK, AT_EACCESS) != 0)
        return svc_failure("write", file.target, errno);
    return 0;
}

namespace {

// Opens the file at `path` itself, never a link there, and takes group and
// others' access away when they had any. 0 or a code.
int make_private(const std::string& path, bool create, int* tightened) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    int fd = svc_retry([&] { return open(path.c_str(), flags, 0600); });
    if (fd < 0 && create && errno == EEXIST) return make_private(path, false, tightened);
    if (fd < 0) return svc_failure("open", path, errno == ELOOP ? SVC_FOREIGN_LINK : errno);
    struct stat status;
    int rc = 0;
    if (fstat(fd, &status) != 0)
        rc = svc_failure("fstat", path, errno);
    else if (!S_ISREG(status.st_mode))
        rc = svc_failure("open", path, SVC_NOT_REGULAR);
    else if ((status.st_mode & 077) != 0) {
        if (fchmod(fd, status.st_mode & 0700) != 0)
            rc = svc_failure("fchmod", path, errno);
        else
            ++*tightened;
    }
    close(fd);
    return rc;
}

}  // namespace

int svc_private_file(const std::string& path, const char* const* suffixes, std::string* target,
                     int* tightened) {
    *tightened = 0;
    struct stat status;
    bool exists = false;
    if (int rc = svc_final_target(path, *target, &status, &exists)) return rc;
    if (int rc = make_private(*target, !exists, tightened)) return rc;
    for (; *suffixes != nullptr; ++suffixes) {
        const std::string companion = *target + *suffixes;
        if (lstat(companion.c_str(), &status) != 0) {
            if (errno == ENOENT) continue;
            return svc_failure("lstat", companion, errno);
        }
        if (S_ISLNK(status.st_mode))  // the store would follow it: none is taken
            return svc_failure("open", companion, status.st_uid == geteuid() ? ELOOP : SVC_FOREIGN_LINK);
        if (int rc = make_private(companion, false, tightened)) return rc;
    }
    return 0;
}

// The lock lives in a hidden file beside the data file's target, because the
// data file itself is replaced (a new inode) by every rewrite. Where no lock
// file can be made (a read-only directory), the data file itself is locked:
// nobody can replace it there either.
int svc_lock_file(const char* name) {
    data_file file;
    if (int rc = find_data_file(name, file)) return rc;
    const std::string& target = file.target;
    const bool exists = file.exists;
    const std::size_t slash = target.rfind('/');
    const std::string lock = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
    if (file.kind == NAME_DATA) svc_make_parent_dirs(lock);
    std::string locked = lock;
    int fd = svc_retry([&] { return open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); });
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) && exists) {
        locked = target;
        fd = svc_retry([&] { return open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    }
    if (fd < 0) {
        // No directory to hold the file, or none we may write: nothing can
        // be written there, so there is nothing to keep from a second writer.
        if (errno == ENOENT || errno == EACCES || errno == EROFS) return 0;
        return svc_failure("open", lock, errno);
    }
    if (svc_retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        int rc = svc_failure("flock", locked, errno);
        close(fd);
        return rc;
    }
    {
        std::lock_guard<std::mutex> hold(held_locks_mutex);
        held_locks.push_back(fd);
    }
    // The one writer now: a temporary a killed rewrite left is nobody's.
    svc_remove_stale_temporaries(target);
    // Where the file itself holds the lock, a second lock on it would be
    // refused by the first.
    return locked == target ? 0 : svc_lock_file_identity(name);
}

// flock belongs to the inode, whatever name opened it: two names of one file
// meet here, where the lock beside each name cannot see the other.
int svc_lock_file_identity(const char* name) {
    data_file file;
    if (int rc = find_data_file(name, file)) return rc;
    if (!file.exists) return 0;
    int fd =
        svc_retry([&] { return open(file.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return 0;
    if (svc_retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        int rc = svc_failure("flock", file.target, errno);
        close(fd);
        return rc;
    }
    std::lock_guard<std::mutex> hold(held_locks_mutex);
    if (identity_lock >= 0) close(identity_lock);
    identity_lock = fd;
    return 0;
}
