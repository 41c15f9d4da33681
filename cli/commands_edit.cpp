// `edit`: every event of the agent in the user's editor, as show prints
// them, and the difference sent back as adds, modifies and deletes, with
// the database saved beside itself first so that any edit can be undone.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "client/agent_client.h"
#include "client/agent_pages.h"
#include "client/agent_runs.h"
#include "common/nocase.h"
#include "common/os2svc.h"
#include "database/database.h"
#include "event/pack.h"
#include "protocol/change_if.h"

namespace {

struct owned_event {
    owned<event> ev;
    std::string block;  // as show prints it
};

struct event_set {
    std::vector<owned_event> events;
    std::vector<int> lines;  // of an edited text: where each event's block starts
};

// As show prints it: each set in its shortest form.
std::string block_of(const event* ev) { return db_event_block_shortest(ev).get(); }

// What the edit file starts with: the format's traps, and one example. The
// reader takes these lines as comments.
const char* const EDIT_HEADER =
    "# skedo edit: every event of the agent; save and quit to send the changes.\n"
    "# Months count from 0 = January (or write Jan-Dec), weekdays from Monday = 0\n"
    "# (or write Mon-Sun), days of the month from 1. An empty set means any. A\n"
    "# program runs without a shell: write /bin/sh -c \"...\" to use one. Example:\n"
    "#   Event: backup\n"
    "#   Action-spec: \"/bin/sh -c \\\"rsync -a ~/ /backup >> ~/backup.log 2>&1\\\"\"\n"
    "#   Day-of: week Mon-Fri\n"
    "#   Hour: 18\n"
    "#   Min: 30\n"
    "\n";

std::string edit_text_of(const std::string& events) { return EDIT_HEADER + events; }

void keep_event(owned<event> ev, void* context) {
    std::string block = block_of(ev.get());
    static_cast<event_set*>(context)->events.push_back({std::move(ev), std::move(block)});
}

// Every event of the agent, in name order, on one connection; false after a
// printed failure.
bool fetch_all(event_set* set) { return agent_each_event(keep_event, set); }

std::string text_of(const event_set& set) {
    std::string text;
    for (std::size_t i = 0; i < set.events.size(); ++i)
        text += (i ? DB_BLOCK_SEPARATOR : "") + set.events[i].block;
    return text;
}

bool read_whole_file(const std::string& path, std::string* text) {
    std::FILE* stream = svc_fopen(path.c_str(), "r");
    if (stream == nullptr) return false;
    char chunk[4096];
    text->clear();
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) text->append(chunk, n);
    const bool ok = !std::ferror(stream);
    std::fclose(stream);
    return ok;
}

// The editor's command as a shell would split it: $VISUAL, else $EDITOR,
// else `editor`, else `vi`. 0 with its status, or the code of its start.
int run_editor(const std::string& path, int* status) {
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') continue;
        std::vector<std::string> words = svc_split_arguments(value);
        words.push_back(path);
        return svc_run_waiting(words, status);
    }
    const int rc = svc_run_waiting({"editor", path}, status);
    return rc == ENOENT ? svc_run_waiting({"vi", path}, status) : rc;
}

// A question answered on the terminal: true for yes. `yes_by_default` when an
// empty answer means yes. Without a terminal on standard input nobody can
// answer: false, after `without_terminal` on standard error.
bool ask(const char* question, bool yes_by_default, const char* without_terminal) {
    if (!svc_is_terminal(stdin)) {
        cli_error("%s", without_terminal);
        return false;
    }
    std::printf("%s ", question);
    std::fflush(stdout);
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
    const char first = answer[0];
    if (first == '\n' || first == '\0') return yes_by_default;
    return first == 'y' || first == 'Y';
}

// Reads the edited text; the notices have been printed. Events are kept in
// `edited`; the count of notices, or -1 when the file cannot be read.
const char* keep_event(owned<event> made, int line, void* context) {
    const char* name = event_name_of(made.get());
    std::string block = block_of(made.get());
    auto* set = static_cast<event_set*>(context);
    set->events.push_back({std::move(made), std::move(block)});
    set->lines.push_back(line);
    return name;
}

// The reader's notices, kept instead of printed while the edited text is read.
std::vector<std::string>* kept_notices = nullptr;

int16_t keep_notice(int16_t code, const char* message) {
    if (code != COND_NOTICE || kept_notices == nullptr) return 1;
    kept_notices->push_back(message);
    return 0;
}

// Reads the edited text into `edited` and its notices into `notices`;
// false when the file cannot be read.
bool read_edited(const std::string& path, event_set* edited, std::vector<std::string>* notices) {
    std::FILE* stream = svc_fopen(path.c_str(), "r");
    if (stream == nullptr) return false;
    static condition_list* keeping = [] {
        condition_list* list = condition_list_new(1, 1);
        add_condition(list, COND_NOTICE, keep_notice);
        return list;
    }();
    struct reading {
        std::FILE* stream;
        const char* name;
        event_set* edited;
    } r{stream, path.c_str(), edited};
    kept_notices = notices;
    intercept_error(
        [](void* argument) {
            auto* read = static_cast<reading*>(argument);
            db_read_stream(read->stream, read->name, DB_MAGIC_OPTIONAL, keep_event, read->edited);
        },
        &r, keeping);
    kept_notices = nullptr;
    std::fclose(stream);
    return true;
}

const owned_event* find(const event_set& set, const char* name) {
    for (const owned_event& e : set.events)
        if (compare_nocase(event_name_of(e.ev.get()), name) == 0) return &e;
    return nullptr;
}

// ---- Notices of blocks left as they were --------------------------------------------
// The agent keeps some values as written that its reader notes (a month 12,
// say): an edit of other events must not fail on them. A notice counts
// only when the block it falls in is not, line for line, one edit gave.

// The text without its last lines that are blank or comments (the blocks'
// separator).
std::string without_trailing_comments(std::string text) {
    for (;;) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        const std::size_t start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        if (start == text.size() || text[start] != '#') return text;
        text.erase(start);
    }
}

// Lines first..last of the text (counted from 1), each with its line feed.
std::string lines_of(const std::string& text, int first, int last) {
    std::string part;
    int line = 1;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        if (line >= first && line <= last) part.append(text, begin, i - begin).push_back('\n');
        begin = i + 1;
        ++line;
    }
    return part;
}

// Whether the notice at `line` falls in a block of the edited text that
// is, line for line, the block of the same event that edit wrote.
bool in_block_left_as_it_was(int line, const std::string& text, const event_set& edited,
                             const event_set& before) {
    std::size_t found = edited.lines.size();
    for (std::size_t i = 0; i < edited.lines.size() && edited.lines[i] <= line; ++i) found = i;
    if (found == edited.lines.size()) return false;
    const owned_event* old = find(before, event_name_of(edited.events[found].ev.get()));
    if (old == nullptr) return false;
    const int last = found + 1 < edited.lines.size() ? edited.lines[found + 1] - 1 : 1 << 30;
    return without_trailing_comments(lines_of(text, edited.lines[found], last)) ==
           without_trailing_comments(old->block);
}

// Prints every notice; the count of those that stop the edit.
int notices_that_count(const std::vector<std::string>& notices, const std::string& text,
                       const event_set& edited, const event_set& before) {
    int counted = 0;
    for (const std::string& notice : notices) {
        int line = 0;
        const bool in_line = std::sscanf(notice.c_str(), "db_read(), line %d:", &line) == 1;
        if (in_line && in_block_left_as_it_was(line, text, edited, before))
            cli_error("%s (in an event left as it was)", notice.c_str());
        else {
            cli_error("%s", notice.c_str());
            ++counted;
        }
    }
    return counted;
}

// One change to send: a delete (edited null), a modify or an add (old null).
struct change {
    const owned_event* old;
    const owned_event* edited;
};

// Whether `edited` is `old` under another name: the same block once it
// carries the old name.
bool same_but_name(const owned_event& old, const owned_event& edited) {
    event_load(edited.ev.get());
    event_name(event_name_of(old.ev.get()));
    const owned<event> renamed = event_make();
    return block_of(renamed.get()) == old.block;
}

// A delete and an add of the same event under a new name are one rename, sent
// as a modify, so that the agent keeps the event's runs under the new name.
void pair_renames(std::vector<change>* deletes, std::vector<change>* modifies, std::vector<change>* adds) {
    for (auto d = deletes->begin(); d != deletes->end();) {
        auto a = std::find_if(adds->begin(), adds->end(),
                              [&](const change& add) { return same_but_name(*d->old, *add.edited); });
        if (a == adds->end()) {
            ++d;
            continue;
        }
        modifies->push_back({d->old, a->edited});
        adds->erase(a);
        d = deletes->erase(d);
    }
}

std::vector<change> changes_between(const event_set& before, const event_set& after) {
    std::vector<change> deletes, modifies, adds;
    for (const owned_event& e : before.events)
        if (find(after, event_name_of(e.ev.get())) == nullptr) deletes.push_back({&e, nullptr});
    for (const owned_event& e : after.events) {
        const owned_event* old = find(before, event_name_of(e.ev.get()));
        if (old == nullptr)
            adds.push_back({nullptr, &e});
        else if (old->block != e.block)
            modifies.push_back({old, &e});
    }
    pair_renames(&deletes, &modifies, &adds);
    deletes.insert(deletes.end(), modifies.begin(), modifies.end());
    deletes.insert(deletes.end(), adds.begin(), adds.end());
    return deletes;
}

// ---- Changes made only while the event is as edit saw it ------------------------------

// A modify or delete as one compare-and-change request: 1 made, 0 after a
// printed refusal, CHANGED_MEANWHILE, or -1 when it must go the old way
// (an agent without the request, a replacement too large for it).
int apply_if_unchanged(const change& c) {
    const char* name = event_name_of(c.old->ev.get());
    const uint64_t seen = event_fingerprint(c.old->ev.get());
    const event* replacement = c.edited != nullptr ? c.edited->ev.get() : nullptr;
    if (replacement != nullptr && !change_if_fits(name, replacement)) return -1;
    return agent_change_if(name, seen, replacement);
}

// Sends one change: 1 made, 0 after a printed refusal, CHANGED_MEANWHILE.
// A plain modify keeps the event's disabled flag, so a changed flag is sent
// on its own.
int apply(const change& c) {
    if (c.old != nullptr)
        if (const int result = apply_if_unchanged(c); result >= 0) return result;
    bool sent = false;
    auto guarded = [&](auto body) {
        return cli_guard([](void* f) { (*static_cast<decltype(body)*>(f))(); }, &body);
    };
    if (c.edited == nullptr) return agent_del(event_name_of(c.old->ev.get())) == 1;
    if (c.old == nullptr) return guarded([&] { sent = agent_add(c.edited->ev.get()) == 1; }) && sent;
    if (!guarded([&] { sent = agent_modify(event_name_of(c.old->ev.get()), c.edited->ev.get()) == 1; }) ||
        !sent)
        return false;
    if (c.old->ev->disabled == c.edited->ev->disabled) return true;
    const char* name = event_name_of(c.edited->ev.get());
    return (c.edited->ev->disabled ? agent_disable(name) : agent_enable(name)) == 1;
}

bool is_rename(const change& c) {
    return c.old && c.edited &&
           std::strcmp(event_name_of(c.old->ev.get()), event_name_of(c.edited->ev.get())) != 0;
}

const char* verb_of(const change& c) {
    return c.edited == nullptr ? "deleted" : c.old == nullptr ? "added" : "changed";
}

const char* name_of(const change& c) { return event_name_of((c.edited ? c.edited : c.old)->ev.get()); }

// The agent's database as it stood, to <database>.bak (mode 0600), made by
// the agent beside its own file, wherever its /DB= puts it. An agent of
// before that request: the file at the client's default path itself, or
// when it cannot be read, the events fetched written as the agent writes
// them.
bool save_backup(const event_set& before) {
    if (const int16_t made = agent_backup(); made >= 0) {
        if (made == 0) cli_error("nothing changed");
        return made == 1;
    }
    const std::string database = svc_host_path(CLI_DATABASE_NAME);
    const std::string backup = database + ".bak";
    std::string text;
    if (!read_whole_file(database, &text))
        text = "SKEDO-Database\n\nVersion: 1 0\nPriority: 0 0\n" + std::string(DB_BLOCK_SEPARATOR) +
               text_of(before);
    if (int rc = svc_write_private_file(backup, text)) {
        cli_error("can't save the database to \"%s\": %s; nothing changed", backup.c_str(),
                  std::strerror(rc));
        return false;
    }
    return true;
}

// Events another client changed while the editor was open keep that change:
// edit names them and keeps the edited text. True when there are none.
bool report_changed_meanwhile(const std::vector<std::string>& names, const std::string& path, bool* keep) {
    if (names.empty()) return true;
    std::string listed;
    for (const std::string& name : names)
        listed += std::string(listed.empty() ? "" : ", ") + "\"" + name + "\"";
    cli_error("changed by another client while the editor was open, so not changed: %s", listed.c_str());
    cli_error("the edited text is kept in \"%s\"", path.c_str());
    *keep = true;
    return false;
}

// Sends the changes in order. Before the first, the backup; at a refusal,
// what was done, what not, and where the edited text stays.
bool apply_all(const std::vector<change>& changes, const event_set& before, const std::string& path,
               bool* keep) {
    if (!save_backup(before)) {
        *keep = true;
        cli_error("the edited text is kept in \"%s\"", path.c_str());
        return false;
    }
    std::vector<std::string> meanwhile;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const int result = apply(changes[i]);
        if (result == CHANGED_MEANWHILE) {
            meanwhile.push_back(name_of(changes[i]));
            continue;
        }
        if (result == 1) {
            if (is_rename(changes[i]))
                std::printf("renamed %s to %s\n", event_name_of(changes[i].old->ev.get()),
                            name_of(changes[i]));
            else
                std::printf("%s %s\n", verb_of(changes[i]), name_of(changes[i]));
            if (changes[i].edited != nullptr) cli_say_back(changes[i].edited->ev.get(), true, "  ");
            continue;
        }
        std::string not_done;
        for (std::size_t j = i; j < changes.size(); ++j)
            not_done += std::string(j > i ? ", " : "") + "\"" + name_of(changes[j]) + "\"";
        cli_error("%zu change%s made; not made: %s", i, i == 1 ? "" : "s", not_done.c_str());
        cli_error("the edited text is kept in \"%s\"", path.c_str());
        *keep = true;
        return false;
    }
    return report_changed_meanwhile(meanwhile, path, keep);
}

// An edit that changed nothing keeps the text, and says where.
int keep_text(const std::string& path, bool* keep) {
    cli_error("the edited text is kept in \"%s\"", path.c_str());
    *keep = true;
    return CLI_FAILED;
}

// The edit loop: edit, read, ask again while the text does not read.
int edit_until_read(const std::string& path, const std::string& original, const event_set& before,
                    bool* keep) {
    for (;;) {
        int status = 0;
        if (int rc = run_editor(path, &status)) {
            cli_error("can't start the editor: %s", std::strerror(rc));
            return CLI_FAILED;
        }
        if (status != 0) {
            cli_error("the editor ended with status %d; nothing changed", status);
            return CLI_FAILED;
        }
        std::string text;
        if (!read_whole_file(path, &text)) {
            cli_error("can't read \"%s\" back: %s", path.c_str(), std::strerror(errno));
            return CLI_FAILED;
        }
        if (text == original) {
            std::printf("No changes.\n");
            return CLI_OK;
        }
        event_set edited;
        std::vector<std::string> notices;
        if (!read_edited(path, &edited, &notices)) {
            cli_error("can't read \"%s\" back: %s", path.c_str(), std::strerror(errno));
            return CLI_FAILED;
        }
        if (notices_that_count(notices, text, edited, before) != 0) {
            if (ask("Edit again? [Y/n]", true, "the edited text has notices; nothing changed")) continue;
            return keep_text(path, keep);
        }
        const std::vector<change> changes = changes_between(before, edited);
        if (changes.empty()) {
            std::printf("No changes.\n");
            return CLI_OK;
        }
        if (edited.events.empty() && !before.events.empty()) {
            char question[80];
            std::snprintf(question, sizeof question, "Delete all %zu events? [y/N]", before.events.size());
            if (!ask(question, false, "the edit deletes every event; nothing changed"))
                return keep_text(path, keep);
        }
        return apply_all(changes, before, path, keep) ? CLI_OK : CLI_FAILED;
    }
}

}  // namespace

int cli_edit(const cli_command* self, int argc, char** argv) {
    cli_parsed parsed;
    if (int status = cli_parse(self, argc, argv, nullptr, 0, &parsed); status >= 0) return status;
    if (!parsed.operands.empty()) return cli_usage_error(self, "edit takes no operand");
    event_set before;
    if (!fetch_all(&before)) return CLI_FAILED;
    const std::string original = edit_text_of(text_of(before));
    std::string path;
    if (int rc = svc_write_private_temp("skedo-edit-", ".ev", original, &path)) {
        cli_error("can't write a temporary file: %s", std::strerror(rc));
        return CLI_FAILED;
    }
    bool keep = false;
    const int status = edit_until_read(path, original, before, &keep);
    if (!keep) std::remove(path.c_str());
    return status;
}
