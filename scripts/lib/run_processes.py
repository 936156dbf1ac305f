#!/usr/bin/env python3
"""The processes of one run of the test command, and stopping them.

scripts/run-tests.sh marks its run: every process that it starts, and every
process those start, has the run's mark among the words of QV_RUN_MARK in
its environment (a nested run adds its own word). Each stage runs in a
session of its own. A process belongs to the run when it carries the mark or
is in one of the stages' sessions; the mark also finds the processes that
left their session (Wine's server and the Wine processes it starts detached).

    run_processes.py list MARK [SESSION...]
        prints the pid and command of each process of the run, one a line
    run_processes.py stop GRACE MARK [SESSION...]
        sends SIGTERM to each process of the run; waits up to GRACE seconds
        for the sessions' leaders (the stages, which undo what they started
        when stopped) and then for the other processes to end; then sends
        SIGKILL to every one left, until none is left (at most a few
        seconds); prints what could not be ended
"""
import os
import signal
import sys
import time


def processes(mark, sessions):
    """(pid, session, command) of each live process of the run."""
    found = []
    me = os.getpid()
    mark = mark.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
            fields = stat[stat.rindex(b")") + 2 :].split()
            if fields[0] in (b"Z", b"X"):
                continue  # ended; its parent, or init, reaps it
            session = int(fields[3])
            if session not in sessions:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    env = f.read().split(b"\0")
                if not any(e.startswith(b"QV_RUN_MARK=") and mark in e[12:].split() for e in env):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, ValueError, IndexError):
            continue  # ended meanwhile, or not ours to read
        found.append((int(entry), session, command))
    return found


def signal_all(found, sig):
    for pid, _, _ in found:
        try:
            os.kill(pid, sig)
        except OSError:
            pass


def stop(grace, mark, sessions):
    signal_all(processes(mark, sessions), signal.SIGTERM)
    deadline = time.monotonic() + grace
    # The stages first: each undoes what it started; then the rest.
    while time.monotonic() < deadline:
        left = processes(mark, sessions)
        if not left:
            break
        if not any(pid in sessions for pid, _, _ in left):
            # The stages have ended: what is left gets a moment, then SIGKILL.
            deadline = min(deadline, time.monotonic() + 1)
        time.sleep(0.1)
    for _ in range(50):
        left = processes(mark, sessions)
        if not left:
            return 0
        signal_all(left, signal.SIGKILL)
        time.sleep(0.1)
    for pid, _, command in processes(mark, sessions):
        print(f"could not end process {pid}: {command}")
    return 1


def main(argv):
    if len(argv) >= 2 and argv[0] == "list":
        for pid, _, command in processes(argv[1], {int(s) for s in argv[2:]}):
            print(pid, command)
        return 0
    if len(argv) >= 3 and argv[0] == "stop":
        return stop(float(argv[1]), argv[2], {int(s) for s in argv[3:]})
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
