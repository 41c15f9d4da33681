// The process's own world as a started program inherits it: its environment,
// the user's home directory and whether a working directory exists.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/os2svc.h"

extern char** environ;

const char* const* svc_environment() { return environ; }

void svc_forget_variable(const char* name) { unsetenv(name); }

int64_t svc_process_id() { return getpid(); }

const char* svc_home_directory() {
    static thread_local std::string home;
    const char* variable = std::getenv("HOME");
    if (variable != nullptr && variable[0] == '/') return (home = variable).c_str();
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return (home = found->pw_dir).c_str();
    return "/";
}

const char* svc_user_name() {
    static thread_local std::string name;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        return (name = found->pw_name).c_str();
    return (name = std::to_string(getuid())).c_str();
}

bool svc_is_directory(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode) && access(path, X_OK) == 0;
}
