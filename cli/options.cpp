// The command-line parser that every command shares: options that take a
// value, "--help", "--" and operands; and the check on event names given as
// operands.
#include <cstring>

#include "cli/cli.h"

namespace {

// The option `word` names: its index, or -1. For "--from=X" and "-nX" the
// attached value is stored in *attached.
int match_option(const char* word, const cli_option* options, int option_count, const char** attached) {
    *attached = nullptr;
    // The first match in table order wins.
    for (int i = 0; i < option_count; ++i) {
        const cli_option& option = options[i];
        std::size_t length = std::strlen(option.long_name);
        // A matching beginning is not enough: for "--counts" the character after "--count" is "s",
        // so the search goes on. Abbreviated names don't match either.
        if (std::strncmp(word, option.long_name, length) == 0) {
            if (word[length] == '\0') return i;
            if (word[length] == '=') {
                *attached = word + length + 1;
                return i;
            }
        }
        if (option.short_name != 0 && word[0] == '-' && word[1] == option.short_name) {
            // "-n5" attaches "5", while a bare "-n" leaves null, which makes cli_parse() take the
            // next word.
            if (word[2] != '\0') *attached = word + 2;
            return i;
        }
    }
    return -1;
}

}  // namespace

bool cli_is_help(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

// Returns -1 to go on, else the status to end with. Values and operands point into argv, and an
// option given twice keeps its last value.
int cli_parse(const cli_command* self, int argc, char** argv, const cli_option* options, int option_count,
              cli_parsed* parsed) {
    bool options_end = false;
    for (int i = 0; i < argc; ++i) {
        char* word = argv[i];
        // A lone "-" counts as an operand, so it can stand for standard input.
        if (options_end || word[0] != '-' || word[1] == '\0') {
            parsed->operands.push_back(word);
            continue;
        }
        if (std::strcmp(word, "--") == 0) {
            options_end = true;
            continue;
        }
        if (cli_is_help(word)) {
            cli_print_command_help(stdout, self);
            return CLI_OK;
        }
        const char* value = nullptr;
        int index = match_option(word, options, option_count, &value);
        if (index < 0) return cli_usage_error(self, "unknown option \"%s\"", word);
        if (options[index].is_flag) {
            if (value != nullptr) return cli_usage_error(self, "option \"%s\" takes no value", word);
            // The empty text marks the flag as given, since callers test only for null.
            value = "";
        } else if (value == nullptr) {
            if (i + 1 == argc) return cli_usage_error(self, "option \"%s\" needs a value", word);
            // The next word is taken whatever it looks like, even "--help" or "--".
            value = argv[++i];
        }
        parsed->values[index] = value;
    }
    return -1;
}

// A name longer than a record holds is the name the agent holds, cut as the
// agent's reader cut it (99 bytes, never half a UTF-8 character): the name
// as a file spells it finds its event. Names are cut in place.
int cli_check_names(const cli_command*, const std::vector<char*>& names) {
    for (char* name : names) name[event_text_kept(name)] = '\0';
    return -1;
}
