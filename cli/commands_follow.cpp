// skedo log -f: a running program's output as it comes, ended by its run's
// status line; without a name every run's output, each line after its
// event's name, until Ctrl-C.
#include <cstdio>
#include <map>
#include <string>

#include "cli/cli.h"
#include "client/agent_follow.h"

namespace {

struct follow_print {
    bool named;
    bool ended = false;
    bool at_line_start = true;               // named: the last byte written ended a line
    std::map<int64_t, std::string> partial;  // every event: each run's line not yet ended
    run_record last{};                       // named: the run that ended
};

void print_prefixed(const char* name, const std::string& line) {
    std::printf("%s: %s\n", name, line.c_str());
}

// Every event: the whole lines of the piece, each after its event's name;
// the rest waits for the next piece of the same run.
void print_lines(follow_print* p, const follow_message& m) {
    std::string& kept = p->partial[m.run];
    kept.append(reinterpret_cast<const char*>(m.bytes), m.size);
    std::size_t start = 0;
    for (std::size_t feed; (feed = kept.find('\n', start)) != std::string::npos; start = feed + 1)
        print_prefixed(m.name, kept.substr(start, feed - start));
    kept.erase(0, start);
}

// Whether what was printed reached standard output: a reader that closed
// the pipe (head, say) ends the follow at once, and main then ends the
// client quietly, as for any command.
bool output_taken() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

int take(const follow_message& m, void* context) {
    follow_print* p = static_cast<follow_print*>(context);
    const std::string line(reinterpret_cast<const char*>(m.bytes), m.size);
    if (!m.end) {
        if (p->named) {
            std::fwrite(m.bytes, 1, m.size, stdout);
            if (m.size > 0) p->at_line_start = m.bytes[m.size - 1] == '\n';
        } else {
            print_lines(p, m);
        }
        return output_taken() ? 1 : 0;
    }
    if (p->named) {
        if (!p->at_line_start) std::fputc('\n', stdout);
        std::printf("%s\n", line.c_str());
    } else {
        auto kept = p->partial.find(m.run);
        if (kept != p->partial.end() && !kept->second.empty()) print_prefixed(m.name, kept->second);
        if (kept != p->partial.end()) p->partial.erase(kept);
        print_prefixed(m.name, line);
    }
    if (!output_taken()) return 0;
    p->last.result = m.result;
    p->last.code = m.code;
    p->ended = true;
    return p->named ? 0 : 1;
}

}  // namespace

int cli_log_follow(const char* name) {
    follow_print print{name != nullptr};
    if (!agent_follow(name != nullptr ? name : "", take, &print)) return CLI_FAILED;
    return print.ended ? exit_status_of_run(print.last) : CLI_OK;
}
