#!/bin/sh
# `make run`: the agent in the foreground, started as the installed user unit
# starts it (the wall clock, four programs at once), after a word on where
# its files are and how to stop it. $1 is the folder of the built programs.
bin=${1:?usage: run-agent.sh BIN_DIR}
# The same rules as the programs' own (XDG_DATA_HOME and XDG_RUNTIME_DIR
# count only when absolute).
case "$XDG_DATA_HOME" in /*) data=$XDG_DATA_HOME/skedo ;; *) data=$HOME/.local/share/skedo ;; esac
case "$XDG_RUNTIME_DIR" in /*) run=$XDG_RUNTIME_DIR/skedo ;; *) run=/tmp/skedo-$(id -u) ;; esac
cat <<TEXT
skedoba /CLOCK=LOCAL /JOBS=4 runs in the foreground, as the user unit starts it.
  database: $data/skedo.db
  log:      $data/skedo.log
  socket:   $run/pipe/skedo
Stop it with Ctrl-C here, or with "kill $$" from another terminal.
Use $bin/skedo or $bin/skedoua beside it, with the same XDG_RUNTIME_DIR.
TEXT
exec "$bin/skedoba" /CLOCK=LOCAL /JOBS=4
