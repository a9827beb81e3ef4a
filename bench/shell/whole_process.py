#!/usr/bin/env python3
"""Whole-process figures of the real zanifa under a private Xvfb, run by hand:

    python3 bench/shell/whole_process.py build/app/zanifa

Prints medians of 20: Enter to the request at the stand-in service, the answer to the paste
keystroke, a grabbed key's delivery with zanifa passing it against no zanifa running, launch
to "tap installed"; and the idle wake-ups over 10 s and the resident memory after start."""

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

RUNS = int(os.environ.get("RUNS", "20"))
RETURN, V = 36, 55


class Probe:
    """bench/shell/keyprobe.c: XTEST presses and XI2 raw key events with monotonic times."""

    def __init__(self, display):
        exe = os.path.join(tempfile.gettempdir(), "zanifa-keyprobe")
        subprocess.run(["cc", "-O2", "-o", exe, os.path.join(HERE, "keyprobe.c"),
                        "-lX11", "-lXi", "-lXtst"], check=True)
        self.proc = subprocess.Popen([exe], env=display.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.raw = []
        self.replies = []
        self.cv = threading.Condition()
        threading.Thread(target=self.reader, daemon=True).start()

    def reader(self):
        for line in self.proc.stdout:
            parts = line.split()
            with self.cv:
                if parts[0] == "raw":
                    self.raw.append((int(parts[1]), float(parts[2])))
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

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


def ms(values):
    return "median %.2f ms (min %.2f, max %.2f, n=%d)" % (
        statistics.median(values) * 1000, min(values) * 1000, max(values) * 1000, len(values))


def enter_and_paste(display, model, z, probe):
    to_request, to_paste = [], []
    for i in range(RUNS):
        chat = subprocess.Popen(["zenity", "--entry"], env=display.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            display.wait_active("Zenity")
            time.sleep(0.2)
            display.type("benchmark message number %d here" % i)
            time.sleep(0.1)
            before = model.count()
            mark = len(z.log())
            sent = float(probe.ask("press %d" % RETURN)[1])
            e2e.wait_for("the request", lambda: model.count() > before)
            z.wait_log(lambda l: l.startswith("исправлено "), since=mark)
            arrived = model.requests[-1][0]
            answered = model.answered[-1]
            pastes = probe.raw_after(V, answered)
            to_request.append(arrived - sent)
            to_paste.append(pastes[0] - answered)
            # Send, which also closes the send-through window for the next round.
            display.key("Return")
            chat.wait(timeout=10)
        finally:
            chat.kill()
            chat.wait()
    return to_request, to_paste


def delivery(display, probe):
    probe.ask("focus")
    # Until the window manager names the probe active: a messenger window just closed may
    # still be named, and Return there would be taken for a message to fix.
    e2e.wait_for("the probe window to be active", lambda: display.run(
        ["xdotool", "getactivewindow", "getwindowname"], check=False).strip() == "keyprobe")
    times = []
    for _ in range(RUNS):
        times.append(float(probe.ask("deliver %d" % RETURN)[1]))
        time.sleep(0.05)
    return times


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
    model = e2e.StandIn()
    display = e2e.Display()
    probe = Probe(display)
    try:
        without = delivery(display, probe)
        probe.stop()

        z = e2e.Zanifa(display.name, e2e.base_settings(model.port)).start()
        z.wait_tap()
        time.sleep(1.0)
        print("resident memory after start: %.1f MB" % rss_mb(z.proc.pid))
        before = thread_switches(z.proc.pid)
        time.sleep(10)
        after = thread_switches(z.proc.pid)
        wakeups = {k: after[k] - before.get(k, 0) for k in after if after[k] - before.get(k, 0)}
        print("idle context switches over 10 s: %d %s" % (sum(wakeups.values()), wakeups))

        # The messenger runs before the probe maps its own window, which would be the
        # frontmost one then.
        probe = Probe(display)
        to_request, to_paste = enter_and_paste(display, model, z, probe)
        print("Enter to request at the service: " + ms(to_request))
        print("answer to paste keystroke:       " + ms(to_paste))

        passing = delivery(display, probe)
        print("grabbed Return delivered, no zanifa:   " + ms(without))
        print("grabbed Return delivered, zanifa passes: " + ms(passing))
        print("  difference of medians: %+.0f µs" % (
            (statistics.median(passing) - statistics.median(without)) * 1e6))
        probe.stop()
        for line in z.log():
            if line.startswith("tap:"):
                print("  logged: " + line)
        z.cleanup()

        print("launch to \"tap installed\":       " + ms(launch_times(display, model)))
    finally:
        display.stop()
        model.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
