// The user's XDG autostart entry that starts `skedoua --tray` with the
// desktop session: whether it is there, and installing or removing it.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/autostart/skedoua-tray.desktop ($XDG_CONFIG_HOME: an
// absolute path, else ~/.config).
std::string autostart_path();
bool autostart_installed();
// 0, or the code of the failed file service (the caller notes it).
int autostart_install();
int autostart_remove();  // none there is no failure
// The entry's text, as installed.
extern const char* const autostart_entry;
