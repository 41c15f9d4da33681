// The Help menu's texts: where the manual pages and the README are, and
// what this program is and which agent it speaks to.
#pragma once

#include <string>

extern const char* ua_version;  // the program's version, as --version prints it

// The manual pages by name and the README's place among the installed
// docs, beside the program's folder `program_dir` (its bin/).
std::string help_manuals_text(const std::string& program_dir);
// The version, the agent's socket and the database the agent keeps by default.
std::string help_about_text();
