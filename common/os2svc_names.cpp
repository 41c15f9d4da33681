// Names: turning the system's old-style names into host paths under the data
// and run directories, creating missing directories, and the ownership check
// of the run directory that holds the pipe's socket and the lock files.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/os2svc_internal.h"

namespace {

// The tests run left to right and stop at the first mismatch, so an empty or one-letter name is
// never read past its terminating null. "C:" alone and "C:/X" are not drive names.
bool is_drive_name(const char* name) {
    char c = name[0];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter && name[1] == ':' && name[2] == '\\';
}

// An environment variable naming a directory counts only when absolute.
const char* absolute_env(const char* variable) {
    const char* value = std::getenv(variable);
    return (value != nullptr && value[0] == '/') ? value : nullptr;
}

std::string home_dir() {
    if (const char* home = absolute_env("HOME")) return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    // pw_dir points into the local buffer, so the returned string must be a copy. A failed lookup
    // and an absent entry both fall through to "/".
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_dir;
    return "/";
}

std::string data_dir() {
    if (const char* data = absolute_env("XDG_DATA_HOME")) return data;
    return home_dir() + "/.local/share";
}

std::string run_dir() {
    if (const char* run = absolute_env("XDG_RUNTIME_DIR")) return std::string(run) + "/skedo";
    // The effective user id keeps users who share /tmp apart, and is the same id check_private_dir
    // compares the owner with.
    return "/tmp/skedo-" + std::to_string(geteuid());
}

// "\SKEDO\SKEDO.DB" -> "/skedo/skedo.db"; the drive letter is dropped.
std::string fold_name(const char* name) {
    // Skips only the letter and colon: the backslash stays and becomes the leading slash
    // svc_resolve relies on.
    if (is_drive_name(name)) name += 2;
    std::string folded(name);
    for (char& c : folded) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

bool has_parent_part(const std::string& folded) {
    // Only a whole ".." part counts: "/a/../b" is caught, while "/a..b" and "/..." pass.
    for (std::size_t at = folded.find(".."); at != std::string::npos; at = folded.find("..", at + 1)) {
        bool starts = at == 0 || folded[at - 1] == '/';
        bool ends = at + 2 == folded.size() || folded[at + 2] == '/';
        if (starts && ends) return true;
    }
    return false;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A directory that only its owner, the user, can enter.
int check_private_dir(const std::string& path) {
    struct stat status;
    // lstat, not stat: a symbolic link in the directory's place is judged as a link and fails
    // S_ISDIR, wherever it leads.
    if (lstat(path.c_str(), &status) != 0) return svc_failure("lstat", path, errno);
    bool ours =
        S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & (S_IXGRP | S_IXOTH)) == 0;
    return ours ? 0 : svc_failure("check", path, SVC_UNSAFE_DIR);
}

int make_dir(const std::string& path) {
    // EEXIST says nothing about what is there or who owns it, so svc_check_run_dir follows each
    // call with check_private_dir.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return svc_failure("mkdir", path, errno);
}

}  // namespace

// True for an old-style name (leading backslash, or drive letter, ':' and '\').
static bool svc_is_system_name(const char* name) { return name[0] == '\\' || is_drive_name(name); }

int svc_resolve(const char* name, std::string& path, svc_name_kind& kind) {
    if (!svc_is_system_name(name)) {
        path = name;
        kind = NAME_HOST;
        return 0;
    }
    std::string folded = fold_name(name);
    // Checked after folding, when backslashes have become slashes and one test covers both
    // spellings.
    if (has_parent_part(folded)) {
        // svc_host_path ignores the return code, so a refused name must leave an empty path.
        path.clear();
        return svc_failure("resolve", name, SVC_BAD_NAME);
    }
    if (starts_with(folded, "/pipe/"))
        kind = NAME_PIPE;
    else if (starts_with(folded, "/sem/"))
        kind = NAME_SEM;
    else
        kind = NAME_DATA;
    // The folded name begins with a slash, so plain joining is enough: with
    // XDG_RUNTIME_DIR=/run/user/1000, "\SEM\Q" gives "/run/user/1000/skedo/sem/q".
    path = (kind == NAME_DATA ? data_dir() : run_dir()) + folded;
    return 0;
}

std::string svc_host_path(const char* name) {
    std::string path;
    svc_name_kind kind;
    svc_resolve(name, path, kind);
    return path;
}

int svc_make_parent_dirs(const std::string& path) {
    // Starting at 1 skips the root slash. For "/a/b/c" this makes "/a" and "/a/b"; the last part
    // is left to the caller.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (int rc = make_dir(path.substr(0, slash))) return rc;
    }
    return 0;
}

int svc_resolve_in_run_dir(const char* name, svc_name_kind kind, const char* call, const char* sub,
                           std::string& path) {
    svc_name_kind found;
    if (int rc = svc_resolve(name, path, found)) return rc;
    // A name of the wrong kind is refused before any directory is made.
    if (found != kind) return svc_failure(call, path, SVC_BAD_NAME);
    return svc_check_run_dir(sub, true);
}

int svc_check_run_dir(const char* sub, bool create) {
    std::string run = run_dir();
    if (create) {
        if (int rc = make_dir(run)) return rc;
    }
    // Must pass before the subdirectory is made, so nothing is created inside a directory another
    // user owns. Without `create`, an absent directory surfaces here as lstat's ENOENT.
    if (int rc = check_private_dir(run)) return rc;
    if (sub == nullptr || !create) return 0;
    std::string inner = run + "/" + sub;
    if (int rc = make_dir(inner)) return rc;
    return check_private_dir(inner);
}
