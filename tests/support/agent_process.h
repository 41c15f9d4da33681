// Test helper: runs the real skedoba (SKEDO_BIN_DIR) in a fresh temporary
// directory and talks to it over its real socket with raw message bytes.
//
//   agent_home home;                       // temp dir: data/ and run/
//   agent_process agent(home);
//   ASSERT_TRUE(agent.start());            // or start({"/DB=x"}, {"SKEDO_FAULT=write:3:ENOSPC"})
//   auto reply = agent_request(home, agent_message(4, {0, 0}));
//   agent.stop();                          // then home.log(), agent.stderr_text()
//
// The agent runs with XDG_DATA_HOME=<root>/data, XDG_RUNTIME_DIR=<root>/run,
// HOME=<root> and TZ=UTC0 unless `env` says otherwise; standard input is
// /dev/null, standard output and error go to files under <root>.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// A fresh temporary directory for one agent's files; removed with everything
// in it on destruction.
struct agent_home {
    std::string root;

    agent_home();
    ~agent_home();
    agent_home(const agent_home&) = delete;
    agent_home& operator=(const agent_home&) = delete;

    std::string data_dir() const;     // <root>/data, the agent's XDG_DATA_HOME
    std::string run_dir() const;      // <root>/run, the agent's XDG_RUNTIME_DIR
    std::string skedo_dir() const;    // <root>/data/skedo: default database and log
    std::string socket_path() const;  // <root>/run/skedo/pipe/skedo
    std::string log() const;          // the default log file's text, "" when absent
};

// Points this process's XDG_DATA_HOME, XDG_RUNTIME_DIR and TZ (UTC0) at a
// home for in-process tests of the service layer; restores them on
// destruction.
struct home_env {
    explicit home_env(const agent_home& home);
    ~home_env();
    home_env(const home_env&) = delete;
    home_env& operator=(const home_env&) = delete;

    struct saved_variable {
        std::string name;
        bool was_set;
        std::string value;
    };
    std::vector<saved_variable> saved;
};

// One skedoba process. The destructor kills it if it still runs.
struct agent_process {
    explicit agent_process(agent_home& home);
    ~agent_process();
    agent_process(const agent_process&) = delete;
    agent_process& operator=(const agent_process&) = delete;

    // Starts skedoba with the arguments; `env` entries "NAME=value" are added
    // to, or replace, what it would get.
    void spawn(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& env = {});
    // spawn, then wait (up to 10 s) until a new socket listens (not only is
    // there). False when the
    // agent ended first or never listened.
    bool start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& env = {});
    // Waits for the end: the exit status, 128 + the signal when killed, -1 on
    // timeout (the process is left running).
    int wait_exit(int timeout_ms = 10000);
    bool running();
    void stop();  // SIGTERM, then waits for it
    void kill();  // SIGKILL, then waits for it; its socket stays behind

    std::string stderr_text() const;  // all it has written to standard error
    std::string stdout_text() const;

    agent_home& home;
    // A program and its first words that start the agent in their place by
    // exec (so that pid stays the agent's), e.g. to give it a mount namespace.
    std::vector<std::string> launcher;
    pid_t pid = -1;
    int status = -1;  // from wait_exit, once ended
};

// A message: the header (type, 4 + body size, low byte first) and the body.
bytes agent_message(uint16_t type, const bytes& body);
// A request for a name (del, get, getnext): name, NUL and one pad byte.
bytes agent_name_message(uint16_t type, const std::string& name);

// Opens a new connection to the agent's socket (retrying briefly while it is
// not yet listening); -1 on failure. The caller closes it.
int agent_connect(const agent_home& home);
// One exchange on a new connection: sends the bytes as one message and returns
// the reply (at most 600 bytes), or empty when none came within timeout_ms.
bytes agent_request(const agent_home& home, const bytes& message, int timeout_ms = 10000);

// Starts `program` in <root> with the environment an agent_process gets
// (`env` entries "NAME=value" added or replacing by name), standard input,
// output and error opened from the three paths. The process id, or -1 when
// it could not be started; the caller waits for it.
pid_t spawn_in_home(const agent_home& home, const std::string& program,
                    const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                    const std::string& input, const std::string& output, const std::string& error);
// A waitpid status as an exit status: 128 + the signal for a killed process.
int exit_status_of(int wait_status);

// Polls `condition` (soon at first, then every 20 ms) until it holds or
// timeout_ms passes.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);
// How long to wait for the runs of events due every minute that were added
// just now: until the next minute of the wall clock, and a minute more for
// the programs to run on a loaded machine.
int every_minute_runs_ms();
std::string read_text_file(const std::string& path);  // "" when absent
void write_text_file(const std::string& path, const std::string& text);
