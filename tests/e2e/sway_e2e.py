#!/usr/bin/env python3
"""End-to-end tests on sway: the real zanifa on the headless sway of the test session
(ZANIFA_TEST_WAYLAND_DISPLAY, ZANIFA_TEST_SWAYSOCK from scripts/run-tests.sh), Qt fields as native
Wayland clients, keys from a virtual keyboard of the test's own, and the stand-in model service.
Without the sway session every test is skipped."""

import argparse
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zanifa_e2e as base  # noqa: E402
from zanifa_e2e import StandIn, Zanifa, base_settings, wait_for  # noqa: E402

ARGS = None
from compositor_cases import LISTED, UNLISTED, CompositorCases  # noqa: E402


def session():
    wayland = os.environ.get("ZANIFA_TEST_WAYLAND_DISPLAY")
    sway = os.environ.get("ZANIFA_TEST_SWAYSOCK")
    return (wayland, sway) if wayland and sway else None


def swaymsg(*command):
    out = subprocess.run(["swaymsg", "-s", session()[1]] + list(command), capture_output=True, timeout=10)
    return out.stdout.decode(errors="replace")


def focused_app():
    import json
    tree = json.loads(swaymsg("-t", "get_tree", "-r"))

    def walk(node):
        if node.get("focused"):
            return node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found:
                return found
        return None

    node = walk(tree)
    return node.get("app_id") if node else None


class Keyboard:
    """The person at the keyboard: one persistent virtual keyboard (e2e_wlkeys)."""

    def __init__(self, env):
        self.proc = subprocess.Popen([ARGS.keys], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the test keyboard did not start")

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError("%r: %s" % (line, answer))

    def type(self, text):
        self.say("type " + text)

    def key(self, name, *mods):
        self.say(" ".join(("key", name) + mods))

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


class Field:
    """A Qt line edit on sway: Return prints its text (and ends it, unless kept)."""

    def __init__(self, env, app_id, keep=False):
        argv = [ARGS.qt_entry, "--app-id", app_id] + (["--keep"] if keep else [])
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.app_id = app_id
        wait_for("%s to have the focus" % app_id, lambda: focused_app() == app_id)

    def sent(self, timeout=5):
        out, _ = self.proc.communicate(timeout=timeout)
        return out.decode().rstrip("\n")

    def still_open(self, seconds=0.3):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return True
        return False

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Sway(unittest.TestCase):
    """One stand-in service and one running zanifa on the test sway for a group of tests."""

    @classmethod
    def setUpClass(cls):
        if not session():
            raise unittest.SkipTest("no test sway")
        wayland, sway = session()
        cls.model = StandIn()
        cls.zanifa = Zanifa(os.environ.get("ZANIFA_TEST_DISPLAY", ""),
                            base_settings(cls.model.port, apps=[LISTED]))
        cls.zanifa.env.update(WAYLAND_DISPLAY=wayland, SWAYSOCK=sway, XDG_SESSION_TYPE="wayland",
                              QT_QPA_PLATFORM="wayland")
        cls.client_env = dict(os.environ, WAYLAND_DISPLAY=wayland, QT_QPA_PLATFORM="wayland")
        cls.client_env.pop("DISPLAY", None)
        cls.keyboard = Keyboard(cls.client_env)
        cls.record = os.path.join(cls.zanifa.dirs["XDG_RUNTIME_DIR"], "zanifa-sway-bindings")
        cls.zanifa.start()
        try:
            cls.zanifa.wait_log(lambda l: l.startswith("backend: sway"), timeout=30)
            cls.zanifa.wait_tap(timeout=30)
        except AssertionError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.zanifa.cleanup()
        cls.keyboard.stop()
        cls.model.stop()

    def setUp(self):
        self.model.set_mode("upper")
        self.model.release.clear()
        self.fields = []

    def tearDown(self):
        for f in self.fields:
            f.close()
        if self.zanifa.proc.poll() is not None:
            self.fail("zanifa ended during the test")

    def field(self, app_id=LISTED, text="", keep=False):
        f = Field(self.client_env, app_id, keep)
        self.fields.append(f)
        self.wait_bound(app_id == LISTED)
        if text:
            self.keyboard.type(text)
        return f

    def bound(self):
        """The keys zanifa has bound in sway, as its record of them says."""
        try:
            with open(self.record) as f:
                return set(f.read().split())
        except FileNotFoundError:
            return set()

    def wait_bound(self, held=True, key="Return"):
        wait_for("Return %s" % ("held" if held else "let go"), lambda: (key in self.bound()) == held)

    def wait_run_over(self):
        wait_for("the run to end", lambda: "Escape" not in self.bound())


class SwayTests(CompositorCases, Sway):
    def test_enter_fixes_and_the_next_enter_sends_the_fix(self):
        chat = self.field(text="helo how are yuo")
        self.keyboard.key("Return")
        wait_for("the request", lambda: self.model.count() == 1)
        self.assertTrue(chat.still_open(), "the first Enter must not send")
        self.wait_run_over()
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(), "HELO HOW ARE YUO")
        # The send closed the window: the next message's Enter is held again.
        before = self.model.count()
        chat = self.field(text="an other mesage here")
        self.keyboard.key("Return")
        wait_for("the next request", lambda: self.model.count() == before + 1)
        self.wait_run_over()
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(), "AN OTHER MESAGE HERE")

    def test_a_short_text_is_sent_as_typed(self):
        before = self.model.count()
        chat = self.field(text="see you")
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(), "see you")
        self.assertEqual(self.model.count(), before)

    def test_esc_cancels_and_the_text_stays(self):
        self.model.set_mode("stall")
        chat = self.field(text="keep this text please")
        before = self.model.count()
        self.keyboard.key("Return")
        wait_for("the request", lambda: self.model.count() == before + 1)
        self.wait_bound(True, "Escape")
        self.keyboard.key("Escape")
        wait_for("the request to be dropped", lambda: self.model.closed)
        self.wait_run_over()
        self.keyboard.key("Return", "Shift")  # passes while idle: sends what the field holds
        self.assertEqual(chat.sent(), "keep this text please")

    def test_the_hotkey_fixes_a_selection_in_an_unlisted_app(self):
        note = self.field(UNLISTED, "fix this one now")
        self.wait_bound(True, "Ctrl+Mod1+r")
        self.keyboard.key("a", "Control")
        before = self.model.count()
        self.keyboard.key("r", "Control", "Mod1")
        wait_for("the request", lambda: self.model.count() == before + 1)
        self.wait_run_over()
        self.keyboard.key("Return")
        self.assertEqual(note.sent(), "FIX THIS ONE NOW")

    def test_a_return_right_after_a_focus_switch_is_neither_lost_nor_held(self):
        listed = self.field()
        other = self.field(UNLISTED, keep=True)
        before = self.model.count()
        expected = ""
        self.keyboard.type("a")
        for i in range(50):
            marker = chr(ord("a") + i % 26)
            swaymsg('[app_id="%s"] focus' % LISTED)
            self.wait_bound(True)
            # The focus moves and Return follows at once: no time for the bindings to follow.
            swaymsg('[app_id="%s"] focus' % UNLISTED)
            self.keyboard.key("Return")
            expected += marker + "\n"
            wait_for("try %d's Return" % i, lambda: len(self.read_lines(other)) >= len(expected))
            self.keyboard.type(chr(ord("a") + (i + 1) % 26))
        self.assertEqual(self.read_lines(other), expected)
        self.assertEqual(self.model.count(), before, "a Return meant for the unlisted app started a run")
        self.assertTrue(listed.still_open(0), "the listed app got a Return")

    def read_lines(self, field):
        # A kept field prints a line per Return; read what has come so far without blocking.
        os.set_blocking(field.proc.stdout.fileno(), False)
        chunk = field.proc.stdout.read()
        field.buffer = getattr(field, "buffer", "") + (chunk.decode() if chunk else "")
        return field.buffer


class SwayKillTests(Sway):
    def test_a_killed_zanifa_leaves_no_binding_behind(self):
        chat = self.field(text="after the kill")
        self.assertIn("Return", self.bound())
        self.zanifa.proc.send_signal(signal.SIGKILL)
        self.zanifa.proc.wait()
        started = time.monotonic()
        wait_for("the guardian to remove the bindings", lambda: not self.bound(), timeout=1)
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(timeout=1), "after the kill")
        self.assertLess(time.monotonic() - started, 2.0)

    def tearDown(self):
        for f in self.fields:
            f.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zanifa", required=True)
    parser.add_argument("--qt-entry", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("group")
    parser.add_argument("-k", dest="only")
    ARGS = parser.parse_args()
    base.ARGS = ARGS
    if not session():
        print("skipped: no test sway")
        return 77
    loader = unittest.TestLoader()
    if ARGS.only:
        loader.testNamePatterns = ["*%s*" % k for k in ARGS.only.split(",")]
    groups = {"sway": SwayTests, "sway.kill": SwayKillTests}
    result = unittest.TextTestRunner(verbosity=2).run(loader.loadTestsFromTestCase(groups[ARGS.group]))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
