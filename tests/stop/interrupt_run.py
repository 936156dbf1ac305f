#!/usr/bin/env python3
"""Interrupts a run of the test command and checks what the stop leaves.

    interrupt_run.py [options] STAGES_DIR LOG_DIR

Starts scripts/run-tests.sh on the stages in STAGES_DIR (QV_SKIP_DEPS=1,
QV_STAGES_DIR, QV_LOG_DIR) in a session of its own, with a mark of its own
in QV_RUN_MARK; waits until the point to interrupt at is reached; sends the
signal (SIGINT to the command's process group, as a terminal's Ctrl-C does;
SIGTERM or SIGHUP to the command alone, as kill does); then checks that:
  - the command ends within --limit seconds, with 130 (SIGINT), 143
    (SIGTERM) or 129 (SIGHUP);
  - its last line says "stopped" and names each stage in --unfinished;
  - no process of the run is left (scripts/lib/run_processes.py);
  - nothing matches a --gone pattern (the Wine prefixes and templates);
  - the log of each --undone stage says that it undid what it started.
Prints one line per check, "PASSED <label>: <check>" or "FAILED <label>:
<check>: <why>", then "POINT <label>: <the point it was interrupted at>";
exits 1 when a check failed.

The point: --when-file PATH (the file exists; given more than once, each), --when-process REGEX (a
process of the run whose command matches), --when-chroot (a process of the
run whose root is not /: the Wine 10 stage's programs), each waited for up
to --wait seconds and then given --settle seconds more (Wine's processes
coming up); when the wait runs out, the run is interrupted where it
is, and the POINT line says so.
"""
import argparse
import glob
import os
import re
import signal
import subprocess
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "scripts", "lib"))
import run_processes  # noqa: E402


def chrooted(pid):
    try:
        return os.readlink(f"/proc/{pid}/root") != "/"
    except OSError:
        return False


def reached(args, mark):
    if args.when_file:
        return all(os.path.exists(f) for f in args.when_file)
    found = run_processes.processes(mark, set())
    if args.when_process:
        return any(re.search(args.when_process, command) for _, _, command in found)
    if args.when_chroot:
        return any(chrooted(pid) for pid, _, _ in found)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stages")
    parser.add_argument("logs")
    parser.add_argument("--label", default="run")
    parser.add_argument("--signal", default="INT", choices=["INT", "TERM", "HUP"])
    parser.add_argument("--when-file", action="append")
    parser.add_argument("--when-process")
    parser.add_argument("--when-chroot", action="store_true")
    parser.add_argument("--wait", type=float, default=60)
    parser.add_argument("--settle", type=float, default=0,
                        help="seconds to let the run go on once the point is reached")
    parser.add_argument("--limit", type=float, default=20)
    parser.add_argument("--unfinished", action="append", default=[])
    parser.add_argument("--gone", action="append", default=[])
    parser.add_argument("--undone", action="append", default=[],
                        help="a stage whose log must say that it undid what it started")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the run")
    args = parser.parse_args()

    mark = f"qvmon-interrupt-{os.getpid()}-{time.time_ns()}"
    env = dict(os.environ)
    env.update(QV_SKIP_DEPS="1", QV_STAGES_DIR=args.stages, QV_LOG_DIR=args.logs)
    env["QV_RUN_MARK"] = (env.get("QV_RUN_MARK", "") + " " + mark).strip()
    for item in args.env:
        name, _, value = item.partition("=")
        env[name] = value
    out_path = os.path.join(args.logs, f"interrupt-{args.label}.out")
    os.makedirs(args.logs, exist_ok=True)
    with open(out_path, "wb") as out:
        # The command gets SIGINT as from a terminal even where this check
        # runs with SIGINT ignored (a background job of a script, as a stage
        # is): a shell cannot trap a signal that was ignored when it started.
        run = subprocess.Popen([os.path.join(REPO, "scripts", "run-tests.sh")], cwd=REPO, env=env,
                               stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                               start_new_session=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    start = time.monotonic()
    point = "the point was reached"
    while not reached(args, mark):
        if run.poll() is not None:
            point = "the run ended before the point"
            break
        if time.monotonic() - start > args.wait:
            point = f"the point was not reached in {args.wait:.0f} s; interrupted where the run was"
            break
        time.sleep(0.2)
    if point == "the point was reached":
        time.sleep(args.settle)
    after = time.monotonic() - start
    sig = getattr(signal, "SIG" + args.signal)
    stopped_at = time.monotonic()
    try:
        if args.signal == "INT":
            os.killpg(run.pid, sig)
        else:
            os.kill(run.pid, sig)
    except OSError:
        pass
    status = None
    try:
        status = run.wait(timeout=args.limit)
    except subprocess.TimeoutExpired:
        pass
    took = time.monotonic() - stopped_at
    with open(out_path, encoding="utf-8", errors="replace") as f:
        output = f.read()
    lines = output.splitlines()
    last = lines[-1] if lines else ""

    results = []

    def check(what, ok, why=""):
        results.append(ok)
        print(f"PASSED {args.label}: {what}" if ok else f"FAILED {args.label}: {what}: {why}")

    want = {"INT": 130, "TERM": 143, "HUP": 129}[args.signal]
    check(f"SIG{args.signal} ends the command within {args.limit:.0f} s with {want}",
          status == want, f"status {status} after {took:.1f} s (output: {out_path})")
    check("its last line says which stages did not finish",
          last.startswith("qvmon tests: stopped") and
          all(re.search(rf"\b{re.escape(s)}\b", last) for s in args.unfinished),
          f"last line: {last!r}; wanted {', '.join(args.unfinished)}")
    # The stages' processes have a moment to go once the command is gone.
    left = run_processes.processes(mark, set())
    for _ in range(20):
        if not left:
            break
        time.sleep(0.1)
        left = run_processes.processes(mark, set())
    check("no process of the run is left", not left,
          "; ".join(f"{pid} {command}" for pid, _, command in left[:10]))
    for stage in args.undone:
        try:
            with open(os.path.join(args.logs, stage + ".log"), encoding="utf-8", errors="replace") as f:
                log = f.read()
        except OSError:
            log = ""
        check(f"{stage} undid what it started", f"{stage}: stopped; undoing what it started" in log,
              f"its log {os.path.join(args.logs, stage + '.log')} does not say so")
    remains = [p for pattern in args.gone for p in glob.glob(pattern)]
    check("no Wine prefix or template is left", not remains, " ".join(remains))
    if run.poll() is None:
        # The command did not stop: its stages are stopped as it would have.
        run_processes.stop(10, mark, set())
        run.kill()
        run.wait()
    print(f"POINT {args.label}: {point}, after {after:.1f} s; stopped in {took:.1f} s")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
