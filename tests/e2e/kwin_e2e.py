#!/usr/bin/env python3
"""End-to-end tests on KWin: the real zanifa on the headless KWin of the test session
(ZANIFA_TEST_KWIN_WAYLAND_DISPLAY, ZANIFA_TEST_KWIN_DBUS from scripts/run-tests.sh), Qt fields as
native Wayland clients, keys from fake input of the test's own, and the stand-in model service.
Without the KWin session every test is skipped."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zanifa_e2e as base  # noqa: E402
from zanifa_e2e import StandIn, Zanifa, base_settings, wait_for  # noqa: E402

ARGS = None
from compositor_cases import LISTED, UNLISTED, CompositorCases  # noqa: E402
RETURN = 0x01000004  # Qt::Key_Return, as kglobalaccel keeps keys


def session():
    wayland = os.environ.get("ZANIFA_TEST_KWIN_WAYLAND_DISPLAY")
    bus = os.environ.get("ZANIFA_TEST_KWIN_DBUS")
    return (wayland, bus) if wayland and bus else None


def bus_call(service, path, method, *args):
    """A call on the test KWin's bus; its answer as gdbus prints it."""
    out = subprocess.run(["gdbus", "call", "--address", session()[1], "-d", service, "-o", path, "-m", method]
                         + list(args), capture_output=True, timeout=10)
    return out.stdout.decode(errors="replace").strip()


def accel(method, *args):
    return bus_call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel." + method, *args)


def our_actions():
    return accel("allActionsForComponent", "['zanifa']")


def our_script_loaded():
    return bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", "zanifa-focus") == "(true,)"


class Keyboard:
    """The person at the keyboard: fake input of its own (kwin_keyboard)."""

    def __init__(self, env):
        self.proc = subprocess.Popen([ARGS.keys], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the test keyboard did not start")

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def say(self, line):
        answer = self.ask(line)
        if answer != "ok":
            raise AssertionError("%r: %s" % (line, answer))

    def type(self, text):
        self.say("type " + text)

    def key(self, name, *mods):
        self.say(" ".join(("key", name) + mods))

    def activate(self, app_id, pid=0):
        self.say("activate %s %d" % (app_id, pid))

    def settle(self, app_id, pid):
        self.say("settle %s %d" % (app_id, pid))

    def active(self):
        return self.ask("active")

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


class Field:
    """A Qt line edit on KWin: Return prints its text (and ends it, unless kept)."""

    def __init__(self, env, keyboard, app_id, keep=False):
        argv = [ARGS.qt_entry, "--app-id", app_id] + (["--keep"] if keep else [])
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.app_id = app_id
        self.buffer = ""
        # KWin need not activate a new window while another has the keyboard: ask it to. By its
        # process: another field of the same application may have just gone. KWin may activate
        # a new window again a moment later on its own: wait for that too.
        keyboard.settle(app_id, self.proc.pid)

    def sent(self, timeout=5):
        out, _ = self.proc.communicate(timeout=timeout)
        return out.decode().rstrip("\n")

    def lines(self):
        # A kept field prints a line per Return; what has come so far, without blocking.
        os.set_blocking(self.proc.stdout.fileno(), False)
        chunk = self.proc.stdout.read()
        self.buffer += chunk.decode() if chunk else ""
        return self.buffer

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


class KWin(unittest.TestCase):
    """One stand-in service and one running zanifa on the test KWin for a group of tests."""

    granted = True  # whether KWin lets this zanifa type

    @classmethod
    def setUpClass(cls):
        if not session():
            raise unittest.SkipTest("no test KWin")
        wayland, bus = session()
        cls.model = StandIn()
        cls.client_env = dict(os.environ, WAYLAND_DISPLAY=wayland, QT_QPA_PLATFORM="wayland",
                              ZANIFA_TEST_KWIN_WAYLAND_DISPLAY=wayland, ZANIFA_TEST_KWIN_DBUS=bus)
        cls.client_env.pop("DISPLAY", None)
        cls.keyboard = Keyboard(cls.client_env)
        # The test session has a desktop entry for the built program, as `cmake --install` makes
        # one for the installed program: KWin lets it type.
        cls.program = ARGS.zanifa
        if not cls.granted:
            # The same program from a place no desktop entry names, as from a build folder.
            cls.copy = tempfile.mkdtemp(prefix="zanifa-e2e-unlisted.")
            cls.program = os.path.join(cls.copy, "zanifa")
            shutil.copy(ARGS.zanifa, cls.program)
        cls.zanifa = Zanifa(os.environ.get("ZANIFA_TEST_DISPLAY", ""), base_settings(cls.model.port, apps=[LISTED]))
        cls.zanifa.env.update(WAYLAND_DISPLAY=wayland, DBUS_SESSION_BUS_ADDRESS=bus, XDG_SESSION_TYPE="wayland",
                              QT_QPA_PLATFORM="wayland")
        cls.record = os.path.join(cls.zanifa.dirs["XDG_RUNTIME_DIR"], "zanifa-kwin-held")
        base.ARGS.zanifa = cls.program
        cls.zanifa.start()
        try:
            cls.zanifa.wait_log(lambda l: l.startswith("backend: kwin"), timeout=30)
            if cls.granted:
                cls.zanifa.wait_tap(timeout=30)
        except AssertionError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.zanifa.cleanup()
        cls.keyboard.stop()
        cls.model.stop()
        base.ARGS.zanifa = ARGS.zanifa
        if not cls.granted:
            shutil.rmtree(cls.copy, ignore_errors=True)

    def setUp(self):
        self.model.set_mode("upper")
        self.model.release.clear()
        self.fields = []

    def tearDown(self):
        for f in self.fields:
            f.close()
        if self.zanifa.proc.poll() is not None:
            self.fail("zanifa ended during the test")

    def field(self, app_id=LISTED, text="", keep=False, wait=True):
        f = Field(self.client_env, self.keyboard, app_id, keep)
        self.fields.append(f)
        if self.granted and wait:
            self.wait_held(app_id == LISTED)
        if text:
            self.keyboard.type(text)
        return f

    def held(self):
        """The keys zanifa holds in KWin, as its record of them says."""
        try:
            with open(self.record) as f:
                return set(f.read().split())
        except FileNotFoundError:
            return set()

    def wait_held(self, held=True, key="Return"):
        wait_for("%s %s" % (key, "held" if held else "let go"), lambda: (key in self.held()) == held)

    def wait_run_over(self):
        wait_for("the run to end", lambda: "Escape" not in self.held())


class KWinTests(CompositorCases, KWin):
    def test_enter_fixes_and_the_next_enter_sends_the_fix(self):
        chat = self.field(text="helo how are yuo")
        before = self.model.count()
        self.keyboard.key("Return")
        wait_for("the request", lambda: self.model.count() == before + 1)
        self.assertTrue(chat.still_open(), "the first Enter must not send")
        self.zanifa.wait_log(lambda l: l.startswith("исправлено"))
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(), "HELO HOW ARE YUO")
        # That Enter used the send-through window: the next message is fixed again.
        chat = self.field(text="the next mesage goes out")
        mark = len(self.zanifa.log())
        self.keyboard.key("Return")
        wait_for("the next request", lambda: self.model.count() == before + 2)
        self.zanifa.wait_log(lambda l: l.startswith("исправлено"), since=mark)
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(), "THE NEXT MESAGE GOES OUT")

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
        self.wait_held(True, "Escape")
        self.keyboard.key("Escape")
        wait_for("the request to be dropped", lambda: self.model.closed)
        self.wait_run_over()
        self.keyboard.key("Return", "Shift")  # passes while idle: sends what the field holds
        self.assertEqual(chat.sent(), "keep this text please")

    def test_the_hotkey_fixes_a_selection_in_an_unlisted_app(self):
        note = self.field(UNLISTED, "fix this one now")
        self.wait_held(True, "Ctrl+Alt+r")
        self.keyboard.key("a", "Control")
        mark = len(self.zanifa.log())
        self.keyboard.key("r", "Control", "Mod1")
        self.zanifa.wait_log(lambda l: l.startswith("хоткей"), since=mark)  # pasted
        # The run still ends after its log line, and holds the Return of its window till then.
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
            self.keyboard.activate(LISTED, listed.proc.pid)
            self.wait_held(True)
            # KWin has the unlisted window active, and Return follows at once.
            self.keyboard.activate(UNLISTED, other.proc.pid)
            self.keyboard.key("Return")
            expected += marker + "\n"
            wait_for("try %d's Return" % i, lambda: len(other.lines()) >= len(expected))
            self.keyboard.type(chr(ord("a") + (i + 1) % 26))
        self.assertEqual(other.lines(), expected)
        self.assertEqual(self.model.count(), before, "a Return meant for the unlisted app started a run")
        self.assertTrue(listed.still_open(0), "the listed app got a Return")


class KWinKillTests(KWin):
    def test_a_stopped_zanifa_lets_return_go_and_holds_it_again(self):
        chat = self.field(keep=True)
        self.zanifa.proc.send_signal(signal.SIGSTOP)
        try:
            # The guardian let go: Return reaches the field while zanifa stands still.
            wait_for("Return to pass", lambda: self.keyboard.key("Return") or chat.lines(), timeout=3, step=0.1)
        finally:
            self.zanifa.proc.send_signal(signal.SIGCONT)
        self.zanifa.wait_log(lambda l: l.startswith("kwin: held again"))
        # The first Return, caught before the guardian let go, is decided now: on the empty field.
        self.zanifa.wait_log(lambda l: l.startswith("пропуск 0"))
        self.wait_run_over()
        before = self.model.count()
        self.keyboard.type("held again after the stop")
        self.keyboard.key("Return")
        wait_for("the request", lambda: self.model.count() == before + 1)

    def test_b_an_ended_zanifa_leaves_no_shortcut_and_no_script_behind(self):
        # A quit ends it on its own; after a kill its guardian does (it waits half a second).
        for how, sig, within in (("quit", signal.SIGTERM, 5), ("kill", signal.SIGKILL, 2)):
            with self.subTest(how=how):
                if self.zanifa.proc.poll() is not None:
                    mark = len(self.zanifa.log())
                    self.zanifa.start()
                    self.zanifa.wait_log(lambda l: l == "tap installed", timeout=30, since=mark)
                chat = self.field(text="after the " + how)
                self.assertIn("Return", self.held())
                # What System Settings lists under Shortcuts while it runs.
                self.assertIn("'Zanifa', 'Zanifa: hold Enter while fixing'", our_actions())
                self.assertTrue(our_script_loaded())
                self.zanifa.proc.send_signal(sig)
                self.zanifa.proc.wait(timeout=10)
                wait_for("our shortcuts to go", lambda: our_actions() == "(@aas [],)", timeout=within)
                wait_for("our script to go", lambda: not our_script_loaded(), timeout=within)
                self.keyboard.key("Return")
                self.assertEqual(chat.sent(timeout=2), "after the " + how)

    def tearDown(self):
        for f in self.fields:
            f.close()


class KWinTakenTests(KWin):
    """Another program has plain Return as its global shortcut before zanifa starts."""

    other = "['zanifa-e2e-other', 'send', 'Other', 'Send']"

    @classmethod
    def setUpClass(cls):
        if session():
            accel("doRegister", cls.other)
            accel("setShortcut", cls.other, "[%d]" % RETURN, "6")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.let_go()

    @classmethod
    def let_go(cls):
        if session():
            accel("setInactive", cls.other)
            accel("unregister", "zanifa-e2e-other", "send")

    def test_a_shortcut_another_program_holds_is_told_and_taken_once_free(self):
        chat = self.field(wait=False)
        self.zanifa.wait_log(lambda l: l == "kwin: Return is held by another program")
        self.assertNotIn("Return", self.held())
        self.let_go()
        self.field(UNLISTED)
        self.keyboard.activate(LISTED, chat.proc.pid)
        self.wait_held(True)


class KWinAccessTests(KWin):
    granted = False

    def test_without_fake_input_nothing_is_held_and_the_log_says_what_to_do(self):
        line = self.zanifa.wait_log(lambda l: l.startswith("kwin: KWin does not let"))[0]
        self.assertIn("cmake --install", line)
        self.assertIn(self.program, line)
        self.assertEqual(our_actions(), "(@aas [],)")
        chat = self.field(text="nothing holds this")
        self.keyboard.key("Return")
        self.assertEqual(chat.sent(), "nothing holds this")
        self.assertNotIn("tap installed", self.zanifa.log())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zanifa", required=True)
    parser.add_argument("--qt-entry", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("group")
    parser.add_argument("-k", dest="only")
    ARGS = parser.parse_args()
    base.ARGS = argparse.Namespace(zanifa=ARGS.zanifa)
    if not session():
        print("skipped: no test KWin")
        return 77
    loader = unittest.TestLoader()
    if ARGS.only:
        loader.testNamePatterns = ["*%s*" % k for k in ARGS.only.split(",")]
    groups = {"kwin": KWinTests, "kwin.kill": KWinKillTests, "kwin.taken": KWinTakenTests,
              "kwin.access": KWinAccessTests}
    result = unittest.TextTestRunner(verbosity=2).run(loader.loadTestsFromTestCase(groups[ARGS.group]))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
