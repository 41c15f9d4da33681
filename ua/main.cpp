// Entry of skedoua: every condition noted while the program runs is shown by
// warn_error; a raised condition that nobody receives ends the program.
#include "common/conditions.h"
#include "ua/main_window.h"
#include "ua/pm.h"

namespace {

void run_user_agent(void*) { ua_main(); }

}  // namespace

int main(int argc, char** argv) {
    win_program_arguments(argc, argv);  // options of the windowing system, such as -platform
    ua_conditions = condition_list_new(0, 1);
    set_catch_all(ua_conditions, 1, warn_error);
    intercept_error(run_user_agent, nullptr, ua_conditions);
    return 0;
}
