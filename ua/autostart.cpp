// The autostart entry of the tray: a desktop entry in the user's autostart
// folder, which the desktop session runs at login (XDG autostart).
#include "ua/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/os2svc.h"

// Keeps the entry's text and works on one file, whose path each operation computes afresh from the
// environment. Its presence alone counts as installed, whatever it holds.
const char* const autostart_entry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Skedo Scheduler tray\n"
    "Comment=Tells of failed runs of the skedo agent's events\n"
    "Exec=skedoua --tray\n"
    "Icon=skedoua\n"
    "Terminal=false\n"
    "NoDisplay=true\n"
    "X-GNOME-Autostart-enabled=true\n";

std::string autostart_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // An unset, empty or relative value falls through to HOME, since XDG accepts absolute paths
    // only.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/autostart/skedoua-tray.desktop";
}

bool autostart_installed() {
    std::FILE* f = svc_fopen(autostart_path().c_str(), "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

int autostart_install() {
    std::string path = autostart_path();
    // The file needs its folder first; a failure here returns before the entry is touched.
    if (int rc = svc_make_parent_dirs(path)) return rc;
    return svc_replace_file(path.c_str(), autostart_entry, std::strlen(autostart_entry));
}

int autostart_remove() {
    int rc = dos_delete(autostart_path().c_str());
    // An entry already gone counts as removed, so a second removal also gives 0.
    return rc == ENOENT ? 0 : rc;
}
