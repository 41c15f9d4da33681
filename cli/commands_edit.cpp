// `edit`: every event of the agent in the user's editor, as show prints
// them, and the difference sent back as adds, modifies and deletes, with
// the database saved beside itself first so that any edit can be undone.
#include <cerrno>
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

namespace {

struct owned_event {
    owned<event> ev;
    std::string block;  // as show prints it
};

struct event_set {
    std::vector<owned_event> events;
};

std::string block_of(const event* ev) { return db_event_block(ev).get(); }

void keep_event(event* ev, void* context) {
    owned<event> kept{ev};
    std::string block = block_of(ev);
    static_cast<event_set*>(context)->events.push_back({std::move(kept), std::move(block)});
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
const char* keep_event(event* made, int, void* context) {
    owned<event> own{made};
    std::string block = block_of(made);
    static_cast<event_set*>(context)->events.push_back({std::move(own), std::move(block)});
    return event_name_of(made);
}

int read_edited(const std::string& path, event_set* edited) {
    std::FILE* stream = svc_fopen(path.c_str(), "r");
    if (stream == nullptr) return -1;
    const int notices = db_read_stream(stream, path.c_str(), DB_MAGIC_OPTIONAL, keep_event, edited);
    std::fclose(stream);
    return notices;
}

const owned_event* find(const event_set& set, const char* name) {
    for (const owned_event& e : set.events)
        if (compare_nocase(event_name_of(e.ev.get()), name) == 0) return &e;
    return nullptr;
}

// One change to send: a delete (edited null), a modify or an add (old null).
struct change {
    const owned_event* old;
    const owned_event* edited;
};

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
    deletes.insert(deletes.end(), modifies.begin(), modifies.end());
    deletes.insert(deletes.end(), adds.begin(), adds.end());
    return deletes;
}

// Sends one change; false after a printed refusal. A modify keeps the
// event's disabled flag, so a changed flag is sent on its own.
bool apply(const change& c) {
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

const char* verb_of(const change& c) {
    return c.edited == nullptr ? "deleted" : c.old == nullptr ? "added" : "changed";
}

const char* name_of(const change& c) { return event_name_of((c.edited ? c.edited : c.old)->ev.get()); }

// The agent's database as it stood, to <database>.bak (mode 0600): the file
// itself, or when it cannot be read, the events fetched written as the agent
// writes them.
bool save_backup(const event_set& before) {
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

// Sends the changes in order. Before the first, the backup; at a refusal,
// what was done, what not, and where the edited text stays.
bool apply_all(const std::vector<change>& changes, const event_set& before, const std::string& path,
               bool* keep) {
    if (!save_backup(before)) {
        *keep = true;
        cli_error("the edited text is kept in \"%s\"", path.c_str());
        return false;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (apply(changes[i])) {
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
    return true;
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
        const int notices = read_edited(path, &edited);
        if (notices != 0) {
            if (ask("Edit again? [Y/n]", true, "the edited text has notices; nothing changed")) continue;
            return CLI_FAILED;
        }
        const std::vector<change> changes = changes_between(before, edited);
        if (changes.empty()) {
            std::printf("No changes.\n");
            return CLI_OK;
        }
        if (edited.events.empty() && !before.events.empty()) {
            char question[80];
            std::snprintf(question, sizeof question, "Delete all %zu events? [y/N]", before.events.size());
            if (!ask(question, false, "the edit deletes every event; nothing changed")) return CLI_FAILED;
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
    const std::string original = text_of(before);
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
