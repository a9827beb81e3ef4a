#!/usr/bin/env python3
"""Whole-process figures of the real zanifa under a private Xvfb, run by hand:

    python3 bench/shell/whole_process.py build/app/zanifa      (RUNS=200 samples by default)

Needs build/tests/e2e/e2e_xclient (or XCLIENT=path). With an instant stand-in model service
(TCP_NODELAY, connections kept open as services keep them) and the X client's text field as the
messenger, prints medians and 90th percentiles of: Return to the request at the service and to
the fixed result on the HUD (the run's busy time, the model's own time being nil), the answer to
the paste keystroke, the hotkey to the request and to its HUD result (also with Ctrl+Alt let
go 30 to 59 ms after R, as users let go, timed from letting go); a grabbed Return's delivery
in rounds interleaving no zanifa, a bare synchronous grab that replays at once (the floor of any
grab-and-replay tap) and zanifa passing it; launch to "tap installed"; the idle wake-ups over
10 s and the resident memory after start."""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import zanifa_e2e as e2e  # noqa: E402

RUNS = int(os.environ.get("RUNS", "200"))
ROUNDS = 10  # delivery samples are taken in this many interleaved rounds of RUNS / ROUNDS
RETURN, V, CTRL, ALT, R = 36, 55, 37, 64, 27
XCLIENT = os.environ.get("XCLIENT", os.path.join(HERE, "..", "..", "build", "tests", "e2e", "e2e_xclient"))


class Probe:
    """bench/shell/keyprobe.c: XTEST presses and XI2 raw key events with monotonic times."""

    def __init__(self, display):
        exe = os.path.join(tempfile.gettempdir(), "zanifa-keyprobe")
        subprocess.run(["cc", "-O2", "-o", exe, os.path.join(HERE, "keyprobe.c"),
                        "-lX11", "-lXi", "-lXtst"], check=True)
        self.proc = subprocess.Popen([exe], env=display.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.raw = []
        self.titles = []
        self.replies = []
        self.cv = threading.Condition()
        threading.Thread(target=self.reader, daemon=True).start()

    def reader(self):
        for line in self.proc.stdout:
            parts = line.split()
            with self.cv:
                if parts[0] == "raw":
                    self.raw.append((int(parts[1]), float(parts[2])))
                elif parts[0] == "title":
                    self.titles.append((float(parts[1]), " ".join(parts[2:])))
                else:
                    self.replies.append(parts)
                self.cv.notify_all()

    def ask(self, command, timeout=5):
        with self.cv:
            n = len(self.replies)
            self.proc.stdin.write(command + "\n")
            self.proc.stdin.flush()
            if not self.cv.wait_for(lambda: len(self.replies) > n, timeout):
                raise AssertionError("no answer to " + command)
            return self.replies[n]

    def raw_after(self, keycode, t):
        with self.cv:
            return [when for k, when in self.raw if k == keycode and when > t]

    def title_after(self, prefix, t, timeout=10):
        def found():
            with self.cv:
                return [when for when, name in self.titles if when > t and name.startswith(prefix)]
        return e2e.wait_for("the HUD saying %s" % prefix, found, timeout, step=0.005)[0]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


def ms(values):
    p90 = statistics.quantiles(values, n=10)[8] if len(values) > 1 else values[0]
    return "median %.2f ms, p90 %.2f (min %.2f, max %.2f, n=%d)" % (
        statistics.median(values) * 1000, p90 * 1000, min(values) * 1000, max(values) * 1000, len(values))


class Field:
    """The X client's text field (tests/e2e/XClient.cpp), which prints its text after each key."""

    def __init__(self, display, wm_class):
        self.proc = subprocess.Popen([XCLIENT, "field", wm_class], env=display.env, stdout=subprocess.PIPE,
                                     stdin=subprocess.PIPE, text=True, bufsize=1)
        self.display, self.wm_class, self.text = display, wm_class, ""
        self.cv = threading.Condition()
        threading.Thread(target=self.reader, daemon=True).start()
        win = e2e.wait_for("the field", lambda: display.run(["xdotool", "search", "--pid", str(self.proc.pid)],
                                                             check=False).split())[0]

        def focused():
            if display.run(["xdotool", "getwindowfocus"], check=False).strip() == win:
                return True
            display.run(["xdotool", "windowactivate", win], check=False)
            return False
        e2e.wait_for("the field's focus", focused, step=0.1)
        display.wait_active(wm_class)

    def reader(self):
        for line in self.proc.stdout:
            parts = line.split()
            with self.cv:
                if parts[0] in ("key", "paste"):
                    self.text = "" if parts[-1] == "-" else bytes.fromhex(parts[-1]).decode()
                elif parts[0] == "send":
                    self.text = ""
                self.cv.notify_all()

    def wait_text(self, text):
        with self.cv:
            if not self.cv.wait_for(lambda: self.text == text, 10):
                raise AssertionError("the field holds %r, not %r" % (self.text, text))

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def hud_windows(display, z):
    return e2e.wait_for("the HUD window", lambda: display.run(
        ["xdotool", "search", "--pid", str(z.proc.pid)], check=False).split())


def rounds(display, wm_class, one_round):
    """Calls one_round(i, field) RUNS times; a round that goes wrong is told and skipped, with a
    fresh field for the next."""
    field, lost = Field(display, wm_class), 0
    try:
        for i in range(RUNS):
            try:
                one_round(i, field)
            except AssertionError as e:
                lost += 1
                print("round %d lost: %s" % (i, e), file=sys.stderr)
                field.stop()
                field = Field(display, wm_class)
    finally:
        field.stop()
    if lost:
        print("  %d of %d rounds lost" % (lost, RUNS))


def enter_runs(display, model, z, probe):
    """Return in the listed field: to the request, to the fixed HUD; the answer to the paste."""
    to_request, to_result, to_paste = [], [], []

    def one_round(i, field):
        text = "benchmark message number %d here" % i
        display.type(text)
        field.wait_text(text)
        before, mark = model.count(), len(z.log())
        sent = float(probe.ask("press %d" % RETURN)[1])
        e2e.wait_for("the request (the log says %s)" % z.log()[mark:], lambda: model.count() > before,
                     timeout=5, step=0.002)
        field.wait_text(text.upper())
        if not probe.titles:
            for w in hud_windows(display, z):
                probe.ask("watch %s" % w)
            time.sleep(3.5)  # the first result may be on the HUD already; take the next ones
        else:
            result = probe.title_after("Fixed", sent) - sent
            answered = model.answered[-1]
            paste = probe.raw_after(V, answered)[0] - answered
            to_result.append(result)
            to_request.append(model.requests[-1][0] - sent)
            to_paste.append(paste)
        display.key("Return")  # sends, which also closes the send-through window
        field.wait_text("")

    rounds(display, "E2eChat", one_round)
    return to_request, to_result, to_paste


def hotkey_runs(display, model, probe, held=False):
    """The hotkey on a selection in an unlisted field: to the request, to the fixed HUD. When
    `held`, Ctrl+Alt are let go 30 to 59 ms after R, a different time each round as a user's
    hands vary, and the times count from letting go."""
    to_request, to_result = [], []

    def one_round(i, field):
        text = "hotkey text number %d" % i
        display.type(text)
        field.wait_text(text)
        display.key("ctrl+a")
        time.sleep(0.05)
        before = model.count()
        press = "hold %d %d %d %d" % (30 + i * 7 % 30, CTRL, ALT, R) if held else "chord %d %d %d" % (CTRL, ALT, R)
        sent = float(probe.ask(press)[1])
        e2e.wait_for("the request", lambda: model.count() > before, timeout=5, step=0.002)
        field.wait_text(text.upper())
        result = probe.title_after("Fixed", sent) - sent
        to_request.append(model.requests[-1][0] - sent)
        to_result.append(result)
        display.key("ctrl+a", "BackSpace")
        field.wait_text("")

    rounds(display, "E2eOther", one_round)
    return to_request, to_result


def delivery(display, probe, n):
    probe.ask("focus")
    # Until the window manager names the probe active: a messenger window just closed may
    # still be named, and Return there would be taken for a message to fix.
    e2e.wait_for("the probe window to be active", lambda: display.run(
        ["xdotool", "getactivewindow", "getwindowname"], check=False).strip() == "keyprobe")
    times = []
    for _ in range(n):
        times.append(float(probe.ask("deliver %d" % RETURN)[1]))
        time.sleep(0.02)
    return times


def interleaved_delivery(display, model, probe):
    """Rounds of: no zanifa, the bare grab floor, zanifa passing the key."""
    out = {"none": [], "floor": [], "zanifa": []}
    n = max(1, RUNS // ROUNDS)
    for _ in range(ROUNDS):
        out["none"] += delivery(display, probe, n)
        floor = subprocess.Popen([XCLIENT, "grabfloor"], env=display.env, stdout=subprocess.PIPE, text=True)
        assert floor.stdout.readline().strip() == "grabbed"
        out["floor"] += delivery(display, probe, n)
        floor.kill()
        floor.wait()
        z = e2e.Zanifa(display.name, e2e.base_settings(model.port)).start()
        z.wait_tap()
        out["zanifa"] += delivery(display, probe, n)
        z.cleanup()
    return out


def thread_switches(pid):
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(l.split(":", 1) for l in f if ":" in l)
            n = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
            out["%s/%s" % (name, tid)] = n
        except (FileNotFoundError, KeyError):
            pass
    return out


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def launch_times(display, model):
    times = []
    for _ in range(RUNS):
        z = e2e.Zanifa(display.name, e2e.base_settings(model.port))
        start = time.monotonic()
        z.start()
        e2e.wait_for("tap installed", lambda: "tap installed" in z.log(), timeout=10, step=0.001)
        times.append(time.monotonic() - start)
        z.cleanup()
    return times


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    e2e.ARGS = type("Args", (), {"zanifa": os.path.abspath(sys.argv[1]), "helper": ""})
    model = e2e.StandIn(keep_alive=True)
    display = e2e.Display()
    probe = Probe(display)
    try:
        z = e2e.Zanifa(display.name, e2e.base_settings(model.port, apps=[e2e.MESSENGER, "E2eChat"])).start()
        z.wait_tap()
        time.sleep(1.0)
        print("resident memory after start: %.1f MB" % rss_mb(z.proc.pid))
        before = thread_switches(z.proc.pid)
        time.sleep(10)
        after = thread_switches(z.proc.pid)
        wakeups = {k: after[k] - before.get(k, 0) for k in after if after[k] - before.get(k, 0)}
        print("idle context switches over 10 s: %d %s" % (sum(wakeups.values()), wakeups))

        to_request, to_result, to_paste = enter_runs(display, model, z, probe)
        print("Return to request at the service: " + ms(to_request))
        print("Return to the fixed HUD (busy):   " + ms(to_result))
        print("answer to paste keystroke:        " + ms(to_paste))
        hk_request, hk_result = hotkey_runs(display, model, probe)
        print("hotkey to request at the service: " + ms(hk_request))
        print("hotkey to the fixed HUD (busy):   " + ms(hk_result))
        hk_request, hk_result = hotkey_runs(display, model, probe, held=True)
        print("hotkey, Ctrl+Alt let go 30-59 ms after R, from letting go:")
        print("  to request at the service:      " + ms(hk_request))
        print("  to the fixed HUD (busy):        " + ms(hk_result))
        for line in z.log():
            if line.startswith("tap:"):
                print("  logged: " + line)
        z.cleanup()

        d = interleaved_delivery(display, model, probe)
        print("grabbed Return delivered, no zanifa:      " + ms(d["none"]))
        print("grabbed Return delivered, bare sync grab: " + ms(d["floor"]))
        print("grabbed Return delivered, zanifa passes:  " + ms(d["zanifa"]))
        for k in ("floor", "zanifa"):
            print("  %s - none, difference of medians: %+.0f µs" % (
                k, (statistics.median(d[k]) - statistics.median(d["none"])) * 1e6))
        probe.stop()

        print("launch to \"tap installed\":       " + ms(launch_times(display, model)))
    finally:
        display.stop()
        model.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
