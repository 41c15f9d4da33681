// Entry of skedoua: --help and --version are answered without opening a
// window; otherwise every condition noted while the program runs is shown by
// warn_error, and a raised condition that nobody receives ends the program.
#include <cstdio>
#include <cstring>

#include "common/conditions.h"
#include "ua/help.h"
#include "ua/main_window.h"
#include "ua/pm.h"

#ifndef SKEDO_VERSION
#define SKEDO_VERSION "unknown"
#endif

namespace {

bool tray = false;  // --tray
int exit_code = 0;

void run_user_agent(void*) { exit_code = tray ? ua_tray_main() : ua_main(); }

const char* const usage_text =
    "Usage: skedoua [QT-OPTION...]\n"
    "Shows and edits the events of the running skedo agent (skedoba) in a window.\n"
    "Options of Qt, such as -platform NAME or -display DISPLAY, are passed on to it.\n"
    "  --tray      no window: an icon in the tray, and desktop notifications of\n"
    "              failed runs (what the autostart entry starts)\n"
    "  --help, -h  print this text\n"
    "  --version   print the version\n";

// True, after printing, when an argument asks for the help or the version.
bool answered_at_once(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage_text, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("skedoua %s\n", SKEDO_VERSION);
            return true;
        }
    }
    return false;
}

}  // namespace

// Takes --tray out of the arguments, which go on to Qt.
void take_tray_option(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tray") == 0)
            tray = true;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;
}

int main(int argc, char** argv) {
    if (answered_at_once(argc, argv)) return 0;
    ua_version = SKEDO_VERSION;
    take_tray_option(argc, argv);
    win_program_arguments(argc, argv);  // options of the windowing system, such as -platform
    ua_conditions = condition_list_new(0, 1);
    set_catch_all(ua_conditions, 1, warn_error);
    intercept_error(run_user_agent, nullptr, ua_conditions);
    return exit_code;
}
