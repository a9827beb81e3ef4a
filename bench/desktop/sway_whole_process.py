#!/usr/bin/env python3
"""Whole-process figures of the real zanifa on sway, run by hand inside a sway session (a headless
one will do, as scripts/run-tests.sh starts it; ZANIFA_TEST_WAYLAND_DISPLAY and ZANIFA_TEST_SWAYSOCK
name it, else WAYLAND_DISPLAY and SWAYSOCK):

    python3 bench/desktop/sway_whole_process.py build     (RUNS=100 samples by default)

With an instant stand-in model service and Qt fields on Wayland, prints medians of: Return to the
request at the service, Return to the fix in the field (the run's busy time, the model's own time
being nil), the hotkey to the request, and a Return's delivery to the field when nothing holds it
(an unlisted app) beside one our binding catches and the engine passes (the send-through Return,
which the backend sends on with its own keyboard)."""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import sway_e2e as sway  # noqa: E402
import zanifa_e2e as e2e  # noqa: E402

RUNS = int(os.environ.get("RUNS", "100"))


class Args:
    def __init__(self, build):
        self.zanifa = os.path.join(build, "app", "zanifa")
        self.qt_entry = os.path.join(build, "tests", "desktop", "qt_entry")
        self.keys = os.path.join(build, "tests", "e2e", "e2e_wlkeys")


class TimedField(sway.Field):
    """A kept field whose lines carry the steady clock (QtEntry --times)."""

    def __init__(self, env, app_id):
        argv = [sway.ARGS.qt_entry, "--app-id", app_id, "--keep", "--times"]
        self.proc = e2e.subprocess.Popen(argv, env=env, stdout=e2e.subprocess.PIPE,
                                         stderr=e2e.subprocess.DEVNULL, text=True, bufsize=1)
        self.app_id = app_id
        e2e.wait_for("%s to have the focus" % app_id, lambda: sway.focused_app() == app_id)

    def next_line(self, prefix=""):
        """The time of the next line starting (after the stamp) with `prefix`."""
        while True:
            stamp, _, rest = self.proc.stdout.readline().rstrip("\n").partition(" ")
            if rest.startswith(prefix):
                return float(stamp), rest


def ms(values):
    return "%.2f ms (n=%d)" % (statistics.median(values) * 1000, len(values))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    sway.ARGS = e2e.ARGS = Args(build)
    if not os.environ.get("ZANIFA_TEST_WAYLAND_DISPLAY"):
        os.environ["ZANIFA_TEST_WAYLAND_DISPLAY"] = os.environ.get("WAYLAND_DISPLAY", "")
        os.environ["ZANIFA_TEST_SWAYSOCK"] = os.environ.get("SWAYSOCK", "")
    if not sway.session():
        print("no sway session")
        return 1
    bench = sway.Sway("run")
    sway.Sway.setUpClass()
    try:
        model = bench.model
        env = bench.client_env
        keyboard = bench.keyboard
        to_request, to_fix, hotkey, passed, free = [], [], [], [], []

        listed = TimedField(env, sway.LISTED)
        for i in range(RUNS):
            bench.wait_bound(True)
            keyboard.type("helo wrld this is number %d" % i)
            while listed.next_line("changed")[1] != "changed helo wrld this is number %d" % i:
                pass
            before = model.count()
            t0 = time.monotonic()
            keyboard.key("Return")
            e2e.wait_for("the request", lambda: model.count() > before)
            to_request.append(model.requests[-1][0] - t0)
            fixed, _ = listed.next_line("changed HELO WRLD THIS IS NUMBER %d" % i)
            to_fix.append(fixed - t0)
            bench.wait_run_over()
            # The send-through Return: caught by our binding, passed by the engine, sent on.
            t0 = time.monotonic()
            keyboard.key("Return")
            sent, _ = listed.next_line("HELO")
            passed.append(sent - t0)

        other = TimedField(env, sway.UNLISTED)
        bench.wait_bound(False)
        for i in range(RUNS):
            keyboard.type("x")
            other.next_line("changed x")
            t0 = time.monotonic()
            keyboard.key("Return")
            sent, _ = other.next_line("x")
            free.append(sent - t0)
        for i in range(RUNS):
            keyboard.type("fix me now please %d" % i)
            keyboard.key("a", "Control")
            before = model.count()
            t0 = time.monotonic()
            keyboard.key("r", "Control", "Mod1")
            e2e.wait_for("the request", lambda: model.count() > before)
            hotkey.append(model.requests[-1][0] - t0)
            other.next_line("changed FIX ME NOW PLEASE %d" % i)
            bench.wait_run_over()
            keyboard.key("Return")
            other.next_line("FIX")

        print("Return -> request:            ", ms(to_request))
        print("Return -> fix in the field:   ", ms(to_fix))
        print("hotkey -> request:            ", ms(hotkey))
        print("Return delivery, not held:    ", ms(free))
        print("Return delivery, passed on:   ", ms(passed))
        for f in (listed, other):
            f.close()
    finally:
        sway.Sway.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
