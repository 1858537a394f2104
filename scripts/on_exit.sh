# Cleaning up on every way out, for the scripts that start processes or make
# files (sourced: . scripts/on_exit.sh):
#   on_exit 'COMMANDS'   runs COMMANDS once when the script ends: at its end,
#                        on exit or an error under set -e, and on INT, TERM
#                        and HUP (which a plain EXIT trap misses in dash)
#   spawn COMMAND...     runs COMMAND in a session of its own and waits for
#                        it, giving its status; if the script ends meanwhile,
#                        the whole session is killed and gone before COMMANDS
#                        run. A process that chroot or unshare re-parents
#                        stays in the session, so none is left under PID 1.
# A signal reaches the script at once even while COMMAND runs, since the
# script waits in `wait`, which a trapped signal interrupts.
_on_exit_commands=
_on_exit_session=

on_exit() {
  _on_exit_commands=$1
  trap '_on_exit_run' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

_on_exit_run() {
  _on_exit_rc=$?
  trap '' INT TERM HUP
  _on_exit_stop
  eval "$_on_exit_commands"
  exit "$_on_exit_rc"
}

# Kills the spawned session and waits, at most 30 s, until none of its
# processes is left.
_on_exit_stop() {
  [ -n "$_on_exit_session" ] || return 0
  kill -s KILL -- "-$_on_exit_session" 2> /dev/null || true
  wait "$_on_exit_session" 2> /dev/null || true
  _n=0
  while kill -s 0 -- "-$_on_exit_session" 2> /dev/null && [ $_n -lt 300 ]; do
    sleep 0.1
    _n=$((_n + 1))
  done
  if kill -s 0 -- "-$_on_exit_session" 2> /dev/null; then
    echo "on_exit: processes of session $_on_exit_session outlived SIGKILL" >&2
  fi
  _on_exit_session=
}

spawn() {
  # A background job of a shell without job control is no group leader, so
  # setsid makes the session without forking: its id is $!.
  setsid "$@" &
  _on_exit_session=$!
  _spawn_rc=0
  wait "$_on_exit_session" || _spawn_rc=$?
  _on_exit_session=
  return "$_spawn_rc"
}
