#!/usr/bin/env python3
"""End-to-end tests of what a run must never do to the user's windows, clipboard and keyboard,
with real timing: the real zanifa on a private X display, real GTK entries (zenity), xterm, and
the raw X clients of XClient.cpp (a text field that logs every key, clipboard owners, a raw key
watcher).

A test marked with @waits_for(...) describes behaviour that is not built yet: it is skipped with
that reason unless ZANIFA_E2E_PENDING=1 is set, which runs it (and shows it failing)."""

import functools
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zanifa_e2e as base  # noqa: E402
from zanifa_e2e import MESSENGER, Display, StandIn, Zanifa, base_settings, wait_for  # noqa: E402

CHAT = "E2eChat"     # a listed messenger: the X client's text field
OTHER = "E2eOther"   # an unlisted window with a text field
TERMINAL = "debian-xterm"
META = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"}
HUD_WINDOW_CHANGED = "Not pasted: the window changed"
HUD_TEXT_CHANGED = "Not pasted: the text changed"
HUD_COPIED = "Fixed · copied to the clipboard"
# How long a key may be held, whatever zanifa does: 0.5 s, and room for a loaded machine. A
# keyboard frozen until the process runs again (4 s here) is far beyond it.
KEYS_FLOW_BOUND = 1.0


def waits_for(reason):
    """Marks a test of behaviour that has not landed yet."""
    def mark(test):
        if os.environ.get("ZANIFA_E2E_PENDING"):
            return test
        return unittest.skip("waits for " + reason)(test)
    return mark


def xclient(*args):
    return [base.ARGS.xclient] + [str(a) for a in args]


class Lines:
    """A child process printing one event a line, read on a thread of its own."""

    def __init__(self, argv, env, stdin=False):
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.PIPE if stdin else subprocess.DEVNULL, text=True,
                                     bufsize=1)
        self.lines = []
        self.cv = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            with self.cv:
                self.lines.append(line.split())
                self.cv.notify_all()

    def wait(self, what, pred, timeout=10):
        with self.cv:
            if not self.cv.wait_for(lambda: pred(self.lines), timeout):
                raise AssertionError("timed out after %.1f s waiting for %s (seen: %s)"
                                     % (timeout, what, self.lines[-8:]))
            return pred(self.lines)

    def snapshot(self):
        with self.cv:
            return list(self.lines)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def unhex(h):
    return "" if h == "-" else bytes.fromhex(h).decode("utf-8", errors="replace")


class Field(Lines):
    """The X client's text field: every key, paste and send it saw, with the server's order."""

    def __init__(self, display, wm_class, text="", stall_on_paste=0.0, copy_late=0.0):
        args = ["field", wm_class, "--text", text]
        if stall_on_paste:
            args += ["--stall-on-paste", stall_on_paste]
        if copy_late:
            args += ["--copy-late", copy_late]
        super().__init__(xclient(*args), display.env, stdin=True)
        self.display = display
        self.wm_class = wm_class
        self.wait("the field's window", lambda ls: any(l[0] == "mapped" for l in ls))
        self.activate()

    def window(self):
        return wait_for("the field's window", lambda: self.display.run(
            ["xdotool", "search", "--pid", str(self.proc.pid)], check=False).split(), timeout=10)[0]

    def activate(self):
        win = self.window()

        def active():
            if self.display.run(["xdotool", "getwindowfocus"], check=False).strip() == win:
                return True
            self.display.run(["xdotool", "windowactivate", win], check=False)
            return False
        wait_for("the field %s to have the focus" % self.wm_class, active, timeout=10, step=0.1)
        self.display.wait_active(self.wm_class)
        time.sleep(0.1)

    def text(self):
        for line in reversed(self.snapshot()):
            if line[0] in ("key", "paste", "set"):
                return unhex(line[-1])
            if line[0] == "send":
                return ""
        return None

    def sends(self):
        return [(float(l[1]), unhex(l[2])) for l in self.snapshot() if l[0] == "send"]

    def pastes(self):
        return [(float(l[1]), unhex(l[2])) for l in self.snapshot() if l[0] == "paste"]

    def ctrl_keys(self):
        """The Ctrl+letter presses the field received."""
        return [l[2] for l in self.snapshot() if l[0] == "key" and int(l[3]) & 4 and len(l[2]) == 1]

    def wait_text(self, text, timeout=10):
        wait_for("the field to hold %r (it holds %r)" % (text, self.text()),
                 lambda: self.text() == text, timeout)

    def wait_send(self, count, timeout=10):
        wait_for("send number %d in the field (sent: %s)" % (count, self.sends()),
                 lambda: len(self.sends()) >= count, timeout)
        return self.sends()[count - 1]

    def stall(self, seconds):
        self.proc.stdin.write("stall %s\n" % seconds)
        self.proc.stdin.flush()

    def set_text(self, text):
        """Makes this the field's text without typing it."""
        self.proc.stdin.write("text %s\n" % text.encode().hex())
        self.proc.stdin.flush()
        self.wait_text(text)

    def copies(self):
        return [float(l[1]) for l in self.snapshot() if l[0] == "copy"]


class RawKeys(Lines):
    """Every key press on the display, with the time the server saw it."""

    def __init__(self, display):
        super().__init__(xclient("rawkeys"), display.env)
        self.wait("the raw key watcher", lambda ls: ls and ls[0][0] == "watching")

    def presses(self, name, since=0.0):
        return [float(l[1]) for l in self.snapshot() if l[0] == "down" and l[3] == name and float(l[1]) > since]

    def combos(self, since=0.0):
        """Ctrl+letter presses anybody made (the user's xdotool or zanifa's own keys)."""
        held, out = set(), []
        for l in self.snapshot():
            if l[0] == "watching" or float(l[1]) <= since:
                continue
            name = l[3]
            if l[0] == "down":
                if name.startswith("Control") or name.startswith("Alt"):
                    held.add(name)
                elif any(h.startswith("Control") for h in held):
                    mods = "+".join(sorted("ctrl" if h.startswith("Control") else "alt" for h in held))
                    out.append("%s+%s" % (mods, name))
            else:
                held.discard(name)
        return out


class Owner(Lines):
    """A clipboard owner with exactly these targets; silent: it never answers."""

    def __init__(self, display, folder, pairs, silent=False):
        args = ["owner"] + (["--silent"] if silent else [])
        for target, data in pairs:
            # Named by the bytes: an owner of the same contents again reuses the file.
            path = os.path.join(folder, "owner-" + hashlib.sha256(data).hexdigest()[:24])
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(data)
            args.append("%s=%s" % (target, path))
        super().__init__(xclient(*args), display.env)
        self.wait("the clipboard owner", lambda ls: ls and ls[0][0] == "owned")


def clip_read(display, target, selection="clipboard", timeout=60):
    out = subprocess.run(["xclip", "-selection", selection, "-o", "-t", target], env=display.env,
                         capture_output=True, timeout=timeout)
    return out.stdout if out.returncode == 0 else None


def clip_targets(display):
    data = clip_read(display, "TARGETS", timeout=10)
    return set(data.decode(errors="replace").split()) if data else set()


def digest(data):
    return None if data is None else (len(data), hashlib.sha256(data).hexdigest()[:16])


def clip_state(display, folder):
    """The clipboard as another program reads it: its targets (less those every owner answers),
    and each one's length and hash."""
    out = tempfile.mkdtemp(prefix="dump.", dir=folder)
    try:
        lines = subprocess.run(xclient("dump", out), env=display.env, capture_output=True, text=True,
                               timeout=60).stdout.splitlines()
        state = {}
        for line in lines:
            word, name, path = (line.split(" ") + ["", ""])[:3]
            if word != "target" or name in META:
                continue
            if path == "-":
                state[name] = None
                continue
            with open(path, "rb") as f:
                state[name] = digest(f.read())
        return state
    finally:
        shutil.rmtree(out, ignore_errors=True)


def type_lines(display, raw, field, words, what):
    """Types each word and Return into the field, the next word once the field has sent the last
    one (a key typed while a Return is held would go ahead of it); checks each Return reached the
    field within the bound. A Return's press is the first one the server saw after it was asked."""
    held = []
    for word in words:
        count = len(field.sends())
        display.type(word)
        asked = time.monotonic()
        display.key("Return")
        try:
            wait_for("the field to send %r (%s)" % (word, what), lambda: len(field.sends()) > count, timeout=10)
        except AssertionError as e:
            raise AssertionError("%s; the field saw %s" % (e, field.snapshot()[-6:]))
        sent, text = field.sends()[count]
        if text != word:
            raise AssertionError("%s: the field sent %r instead of %r" % (what, text, word))
        held.append(sent - min(raw.presses("Return", asked)))
    print("%s: longest Return held %.0f ms" % (what, max(held) * 1000), file=sys.stderr)
    if max(held) > KEYS_FLOW_BOUND:
        raise AssertionError("%s: a Return was held %.2f s" % (what, max(held)))


class Session(unittest.TestCase):
    """One display, a stand-in model and a running zanifa for a group of tests, with the windows,
    clipboard owners and raw key watcher a test opens closed after it."""

    settings_extra = {"apps": [MESSENGER, CHAT]}

    @classmethod
    def setUpClass(cls):
        if not os.environ.get("ZANIFA_TEST_DISPLAY"):
            raise unittest.SkipTest("no ZANIFA_TEST_DISPLAY")
        cls.model = StandIn()
        cls.display = Display()
        cls.zanifa = Zanifa(cls.display.name, base_settings(cls.model.port, **cls.settings_extra))
        cls.zanifa.start()
        try:
            cls.zanifa.wait_tap(timeout=30)
        except AssertionError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.zanifa.cleanup()
        cls.display.stop()
        cls.model.stop()

    def setUp(self):
        self.model.set_mode("upper")
        self.model.release.clear()
        self.children = []
        self.folder = tempfile.mkdtemp(prefix="e2e-safety.", dir=self.zanifa.home)
        self.raw = self.child(RawKeys(self.display))

    def tearDown(self):
        self.model.release.set()
        for c in reversed(self.children):
            c.stop()
        # Let a run still going end before the next test starts.
        wait_for("the HUD to go", lambda: not self.hud("Fixing…"), timeout=10)
        self.assertIsNone(self.zanifa.proc.poll(), "zanifa ended during the test")

    def child(self, c):
        self.children.append(c)
        return c

    def field(self, wm_class, text="", **kw):
        f = self.child(Field(self.display, wm_class, **kw))
        if text:
            self.display.type(text)
            f.wait_text(text)
        return f

    def owner(self, pairs, silent=False):
        return self.child(Owner(self.display, self.folder, pairs, silent))

    def messenger(self, text="", args=("--entry", "--title", "chat", "--text", "Message")):
        proc = subprocess.Popen(["zenity"] + list(args), env=self.display.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.children.append(type("Proc", (), {"stop": lambda _: (proc.kill(), proc.wait())})())
        self.display.wait_active("Zenity")
        time.sleep(0.3)  # GTK takes key input a moment after the window becomes active
        if text:
            self.display.type(text)
        return proc

    def xterm(self, script):
        proc = subprocess.Popen(["xterm", "-geometry", "80x10+0+0", "-e", "sh", "-c", script],
                                env=self.display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(type("Proc", (), {"stop": lambda _: (proc.kill(), proc.wait())})())
        self.display.wait_active("XTerm")
        time.sleep(0.3)
        return proc

    def hud(self, title=""):
        name = "^%s$" % title if title else ""
        return self.display.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.zanifa.proc.pid),
                                 "--name", name], check=False).split()

    def wait_hud(self, title, timeout=10):
        wait_for("the HUD saying %r" % title, lambda: self.hud(title), timeout)

    def wait_run_over(self):
        """Until the run has shown its result: "Fixing…" has gone from the HUD (the result's own
        wording depends on how soon the application read the paste)."""
        wait_for("the run's result", lambda: self.hud() and not self.hud("Fixing…"), timeout=10)

    def log_mark(self):
        return len(self.zanifa.log())

    def wait_log(self, prefix, mark, timeout=10):
        return self.zanifa.wait_log(lambda l: l.startswith(prefix), timeout, since=mark)

    def wait_request(self, before, timeout=10):
        wait_for("the request at the stand-in", lambda: self.model.count() > before, timeout)
        return self.model.requests[before]

class WindowTests(Session):
    """A run touches only its own window, with the text it sent, and the user's newest clipboard."""

    def test_fix_is_never_pasted_into_another_window(self):
        self.owner([("UTF8_STRING", b"the user's clipboard")])
        other = self.field(OTHER, "text of another window")
        self.model.set_mode("upper", delay=2.0)
        chat = self.messenger("please fix this message of mine")
        before, mark = self.model.count(), self.log_mark()
        self.display.key("Return")
        self.wait_request(before)
        other.activate()  # the user moves on while the model works
        self.wait_log("llm ", mark, timeout=10)
        self.wait_hud(HUD_WINDOW_CHANGED)
        self.assertEqual(other.text(), "text of another window")
        self.assertEqual(other.ctrl_keys(), [])
        self.assertEqual(clip_read(self.display, "UTF8_STRING"), b"the user's clipboard")
        # Nothing was pasted into the messenger or armed there: its next Enter asks again.
        self.model.set_mode("echo")
        win = self.display.run(["xdotool", "search", "--onlyvisible", "--class", "Zenity"]).split()[0]
        self.display.run(["xdotool", "windowactivate", win], check=False)
        self.display.wait_active("Zenity")
        time.sleep(0.2)
        self.display.key("Return")
        out, _ = chat.communicate(timeout=10)
        self.assertEqual(out.decode().strip(), "please fix this message of mine")

    def test_a_late_paste_gets_the_fix_never_the_old_clipboard(self):
        secret = b"MY-SECRET-PASSWORD-123"
        self.owner([("UTF8_STRING", secret), ("STRING", secret)])
        # The application reads the paste 3 s late, as a stopped browser does.
        chat = self.field(CHAT, "this mesage has a tipo in it", stall_on_paste=3.0)
        self.display.key("Return")
        try:
            wait_for("the late paste", lambda: chat.pastes(), timeout=10)
        except AssertionError as e:
            raise AssertionError("%s; the field saw %s; the log says %s"
                                 % (e, chat.snapshot()[-4:], self.zanifa.log()[-4:]))
        self.assertEqual(chat.text(), "THIS MESAGE HAS A TIPO IN IT")
        # Once read, the user's clipboard comes back, and the window is armed: Enter sends the fix.
        wait_for("the user's clipboard back", lambda: clip_read(self.display, "UTF8_STRING") == secret, 5)
        self.display.key("Return")
        self.assertEqual(chat.wait_send(1)[1], "THIS MESAGE HAS A TIPO IN IT")

    def test_typing_while_fixing_keeps_what_was_typed(self):
        self.model.set_mode("upper", delay=1.5)
        chat = self.field(CHAT, "a message i am still writing")
        before, mark = self.model.count(), self.log_mark()
        self.display.key("Return")
        self.wait_request(before)
        self.display.type(" and more")
        self.wait_log("llm ", mark)
        self.wait_hud(HUD_TEXT_CHANGED)
        self.assertEqual(chat.text(), "a message i am still writing and more")
        self.assertEqual(chat.sends(), [])

    def test_a_copy_made_while_fixing_is_kept(self):
        self.owner([("UTF8_STRING", b"the old clipboard")])
        chat = self.field(CHAT, "this text is fixed while i copy")
        self.model.set_mode("upper", delay=1.5)
        before = self.model.count()
        self.display.key("Return")
        self.wait_request(before)
        newer = [("UTF8_STRING", b"a newer copy"), ("text/html", b"<b>a newer copy</b>")]
        self.owner(newer)
        chat.wait_text("THIS TEXT IS FIXED WHILE I COPY")
        self.wait_hud("Fixed · Enter to send · Ctrl+Z to undo")
        for target, data in newer:
            self.assertEqual(clip_read(self.display, target), data, target)
        self.assertEqual(clip_targets(self.display) - META, {t for t, _ in newer})
        self.display.key("Return")  # sends the fix, and so closes the send-through window
        self.assertEqual(chat.wait_send(1)[1], "THIS TEXT IS FIXED WHILE I COPY")

    def test_enter_right_after_the_fix_sends_it(self):
        chat = self.field(CHAT)
        for n, delay in enumerate((0.05, 0.15, 0.25), 1):
            with self.subTest(delay=delay):
                self.display.type("send this soon after number %d" % n)
                chat.wait_text("send this soon after number %d" % n)
                self.display.key("Return")
                chat.wait_text("SEND THIS SOON AFTER NUMBER %d" % n)
                time.sleep(delay)
                self.display.key("Return")
                self.assertEqual(chat.wait_send(n, timeout=3)[1], "SEND THIS SOON AFTER NUMBER %d" % n)


class OwnerTests(Session):
    """A clipboard owner that never answers."""

    def test_a_silent_owner_stalls_no_key_and_no_window(self):
        self.owner([("UTF8_STRING", b"never given")], silent=True)
        other = self.field(OTHER)
        self.messenger("a message while the clipboard owner sleeps")
        mark = self.log_mark()
        self.display.key("Return")
        other.activate()
        type_lines(self.display, self.raw, other, ("one", "two", "three"), "silent owner")
        # The run gave up on the owner within its bound and never typed into this window.
        self.wait_log("", mark, timeout=5)
        self.assertEqual(other.ctrl_keys(), [])


class TerminalTests(Session):
    """xterm never gets Ctrl+A, Ctrl+C or Ctrl+V."""

    settings_extra = {"apps": [MESSENGER, CHAT, TERMINAL]}

    def test_hotkey_in_a_terminal_fixes_the_selection_without_keys(self):
        flag = os.path.join(self.folder, "interrupted")
        self.xterm('trap "echo INT > %s" INT; echo helo wrold; while :; do sleep 1 & wait; done' % flag)
        win = self.display.run(["xdotool", "getactivewindow"]).strip()
        self.display.xdotool("mousemove", "--window", win, "30", "8", "click", "--repeat", "3", "--delay", "80", "1")
        wait_for("xterm's selection", lambda: (clip_read(self.display, "UTF8_STRING", "primary") or b"")
                 .strip() == b"helo wrold", timeout=5)
        before, t0 = self.model.count(), time.monotonic()
        self.display.key("ctrl+alt+r")
        self.assertEqual(self.wait_request(before)[1].strip(), "helo wrold")
        wait_for("the fix on the clipboard",
                 lambda: (clip_read(self.display, "UTF8_STRING") or b"").strip() == b"HELO WROLD", timeout=5)
        self.wait_hud(HUD_COPIED)
        time.sleep(0.3)
        self.assertFalse(os.path.exists(flag), "the program in the terminal got SIGINT")
        self.assertEqual([c for c in self.raw.combos(t0) if c != "alt+ctrl+r"], [])

    def test_enter_in_a_listed_terminal_passes(self):
        out = os.path.join(self.folder, "lines")
        self.xterm('while read line; do echo "$line" >> %s; done' % out)
        before, t0 = self.model.count(), time.monotonic()
        self.display.type("echo a command line typed here")
        self.display.key("Return")
        wait_for("the line to reach the shell", lambda: os.path.exists(out), timeout=5)
        with open(out) as f:
            self.assertEqual(f.read(), "echo a command line typed here\n")
        self.assertEqual(self.model.count(), before)
        self.assertEqual(self.raw.combos(t0), [])


class FieldTests(Session):
    """What the focused object is decides: no text field, an empty one, GTK's line breaks."""

    def test_enter_without_a_text_field_passes_and_sends_nothing(self):
        log = os.path.join(self.folder, "chat-log.txt")
        with open(log, "w") as f:
            f.write("".join("line %d of a chat log that must stay private\n" % i for i in range(30)))
        before = self.model.count()
        self.messenger(args=("--text-info", "--filename", log, "--title", "chat"))
        # The focus in the read-only page of the log, as in a browser's page body.
        win = self.display.run(["xdotool", "getactivewindow"]).strip()
        self.display.xdotool("mousemove", "--window", win, "100", "60", "click", "1")
        time.sleep(0.3)
        t0 = time.monotonic()
        self.display.key("ctrl+alt+r")
        self.wait_hud("Select some text")
        self.display.key("Return")
        time.sleep(1.0)
        self.assertEqual(self.model.count(), before)
        self.assertEqual([c for c in self.raw.combos(t0) if c != "alt+ctrl+r"], [])

    def test_enter_in_an_empty_field_passes_without_a_copy(self):
        # A blank field is told by AT-SPI even with useAXValue off, as it is by default.
        self.assertNotIn("useAXValue", self.zanifa.settings())
        before, t0 = self.model.count(), time.monotonic()
        chat = self.messenger()
        self.display.key("Return")
        out, _ = chat.communicate(timeout=5)
        self.assertEqual(out.decode(), "\n")
        self.assertEqual(self.model.count(), before)
        self.assertEqual(self.raw.combos(t0), [])

    def test_gtk_line_breaks_reach_the_model_and_come_back_as_lf(self):
        doc = os.path.join(self.folder, "doc.txt")
        with open(doc, "w") as f:
            f.write("first line of it\nsecond line here\nthird one")
        self.messenger(args=("--text-info", "--editable", "--filename", doc, "--title", "editor"))
        self.display.key("ctrl+a")
        before = self.model.count()
        self.display.key("ctrl+alt+r")
        self.assertEqual(self.wait_request(before)[1], "first line of it\nsecond line here\nthird one")
        self.wait_hud("Fixed · Ctrl+Z to undo")
        self.display.key("ctrl+a", "ctrl+c")
        wait_for("the document's text", lambda: clip_read(self.display, "UTF8_STRING")
                 == b"FIRST LINE OF IT\nSECOND LINE HERE\nTHIRD ONE", timeout=5)


class Fidelity:
    """Clipboard contents: name → (target, bytes) pairs a real owner of that kind lists."""

    @staticmethod
    def owners():
        rng = random.Random(7)
        latin = "Grüße, ça va"
        return {
            "text": [("UTF8_STRING", "the user's own clipboard ✓ и ё".encode()),
                     ("text/plain;charset=utf-8", "the user's own clipboard ✓ и ё".encode())],
            "utf8+latin1": [("UTF8_STRING", (latin + ", мир").encode()), ("STRING", latin.encode("latin-1")),
                            ("TEXT", (latin + ", мир").encode()), ("text/plain", latin.encode("latin-1"))],
            "html+text": [("text/html", b'<meta charset="utf-8"><b>bold</b> and <i>italic</i>'),
                          ("text/plain;charset=utf-8", b"bold and italic"), ("UTF8_STRING", b"bold and italic"),
                          ("STRING", b"bold and italic"), ("TEXT", b"bold and italic"),
                          ("chromium/x-source-url", b"https://example.org/page")],
            "png": [("image/png", base.Formats.png())],
            "uri-list": [("text/uri-list", b"file:///tmp/one.txt\r\nfile:///tmp/two%20words.txt\r\n"),
                         ("x-special/gnome-copied-files", b"copy\nfile:///tmp/one.txt"),
                         ("UTF8_STRING", b"/tmp/one.txt")],
            "7 binary": [("application/x-e2e-%d" % i, bytes(rng.randrange(256) for _ in range(200 + 900 * i)))
                         for i in range(7)],
        }

    @staticmethod
    def big():
        line = "line of the big clipboard text, Grüße ✓\n".encode()
        return [("UTF8_STRING", line * (50 * 1024 * 1024 // len(line)))]


class FidelityTests(Session):
    """After every kind of run the clipboard is what it was, byte for byte, target for target."""

    LONG = "make this text loud please"

    def setUp(self):
        super().setUp()
        self.chat = self.field(CHAT)

    def fixed(self, head, mark):
        """Until the run has logged its paste (the restore comes before that, or after a late read)."""
        self.zanifa.wait_log(lambda l: l.startswith(head) or l.startswith("не подтверждено: " + head), since=mark)

    def enter(self):
        self.model.set_mode("upper")
        self.chat.set_text(self.LONG)
        sent, mark = len(self.chat.sends()), self.log_mark()
        self.display.key("Return")
        self.chat.wait_text(self.LONG.upper())
        self.fixed("исправлено", mark)
        self.display.key("Return")  # sends, and so closes the send-through window
        self.assertEqual(self.chat.wait_send(sent + 1)[1], self.LONG.upper())

    def hotkey(self):
        self.model.set_mode("upper")
        self.chat.set_text("fix the selected words")
        mark = self.log_mark()
        self.display.key("ctrl+a", "ctrl+alt+r")
        self.chat.wait_text("FIX THE SELECTED WORDS")
        self.fixed("хоткей", mark)

    def skipped(self):
        self.chat.set_text("short one")
        sent = len(self.chat.sends())
        self.display.key("Return")
        self.assertEqual(self.chat.wait_send(sent + 1)[1], "short one")

    def cancelled(self):
        self.model.set_mode("stall")
        self.chat.set_text(self.LONG)
        before = self.model.count()
        self.display.key("Return")
        self.wait_request(before)
        self.wait_hud("Fixing…")
        self.display.key("Escape")
        wait_for("the HUD to go", lambda: not self.hud("Fixing…"), timeout=5)

    def error(self):
        self.model.set_mode("fail")
        self.chat.set_text(self.LONG)
        sent = len(self.chat.sends())
        self.display.key("Return")
        self.wait_hud("Error 500")
        self.display.key("Return")
        self.assertEqual(self.chat.wait_send(sent + 1)[1], self.LONG)

    def after_run(self, pairs, run):
        """The clipboard once `run` is over, which started on an owner of these targets."""
        owner = self.owner(pairs)
        expected = {t: digest(d) for t, d in pairs}
        run()
        # A paste read late brings the restore a moment after the run's last word.
        try:
            wait_for("the clipboard back", lambda: clip_state(self.display, self.folder) == expected,
                     timeout=3, step=0.1)
        except AssertionError:
            pass
        after = clip_state(self.display, self.folder)
        owner.stop()
        return after

    @staticmethod
    def cell(expected, after):
        if after is None:
            return "no run"
        same = sum(after.get(t) == d for t, d in expected.items())
        return "%d/%d%s" % (same, len(expected), "" if set(after) == set(expected) else " TARGETS")

    def test_every_target_comes_back_after_every_kind_of_run(self):
        runs = (("enter", self.enter), ("hotkey", self.hotkey), ("skipped", self.skipped),
                ("cancelled", self.cancelled), ("error", self.error))
        owners = dict(Fidelity.owners(), **{"50 MB text": Fidelity.big()})
        table = {}
        for name, pairs in owners.items():
            expected = {t: digest(d) for t, d in pairs}
            for kind, run in runs:
                with self.subTest(owner=name, run=kind):
                    after, mark = None, self.log_mark()
                    try:
                        after = self.after_run(pairs, run)
                    finally:
                        table[name, kind] = self.cell(expected, after)
                        if after != expected:
                            print("%s after %s: zanifa's log %s; the field saw %s" % (
                                name, kind, self.zanifa.log()[mark:], self.chat.snapshot()[-8:]), file=sys.stderr)
                    self.assertEqual(set(after), set(expected), "TARGETS")
                    self.assertEqual(after, expected)
        width = max(len(n) for n in owners)
        lines = ["identical targets after each kind of run (TARGETS: the list differs)",
                 " ".join([" " * width] + ["%-9s" % k for k, _ in runs])]
        for name in owners:
            lines.append(" ".join(["%-*s" % (width, name)] + ["%-9s" % table[name, k] for k, _ in runs]))
        print("\n".join(lines), file=sys.stderr)

    def test_a_copy_that_comes_late_gives_way_to_the_users_clipboard(self):
        pairs = Fidelity.owners()["html+text"]
        self.owner(pairs)
        # It copies only after the run stopped waiting (and was skipped), at the server's time.
        slow = self.field(CHAT, copy_late=0.6)
        slow.set_text(self.LONG)
        self.display.key("Return")
        self.assertEqual(slow.wait_send(1)[1], self.LONG)
        wait_for("the late copy", slow.copies, timeout=5)
        expected = {t: digest(d) for t, d in pairs}
        try:
            wait_for("the user's clipboard back", lambda: clip_state(self.display, self.folder) == expected,
                     timeout=3, step=0.1)
        except AssertionError:
            pass
        self.assertEqual(clip_state(self.display, self.folder), expected)


class LargeTests(Session):
    """A clipboard too large to keep is not touched at all."""

    def test_a_clipboard_too_large_to_keep_is_left_alone(self):
        owner = self.owner([("UTF8_STRING", b"0123456789abcdef" * (80 << 16))])  # 80 MB
        chat = self.field(CHAT, "this message goes out unfixed")
        before = self.model.count()
        self.display.key("Return")
        self.assertEqual(chat.wait_send(1)[1], "this message goes out unfixed")
        self.wait_hud("Clipboard too large to keep — not fixed")
        self.assertEqual(self.model.count(), before)
        self.assertEqual([l for l in owner.snapshot() if l[0] == "lost"], [], "the clipboard was taken")


class Alone(unittest.TestCase):
    """Each test with a display and a zanifa of its own, for faults that may end either."""

    def setUp(self):
        if not os.environ.get("ZANIFA_TEST_DISPLAY"):
            self.skipTest("no ZANIFA_TEST_DISPLAY")
        self.model = StandIn()
        self.cleanups = [self.model.stop]
        self.display = Display()
        self.cleanups.append(self.display.stop)

    def tearDown(self):
        for c in reversed(self.cleanups):
            c()

    def start(self, display=None, settings=None, home=None):
        z = Zanifa((display or self.display).name,
                   settings or base_settings(self.model.port, apps=[MESSENGER, CHAT]), home=home)
        self.cleanups.append(z.cleanup)
        z.start()
        z.wait_tap(timeout=30)
        return z

    def field(self, wm_class, text="", display=None):
        f = Field(display or self.display, wm_class)
        self.cleanups.append(f.stop)
        if text:
            (display or self.display).type(text)
            f.wait_text(text)
        return f

    def raw(self):
        r = RawKeys(self.display)
        self.cleanups.append(r.stop)
        return r

    def keys_flow(self, field, raw, what):
        field.activate()
        type_lines(self.display, raw, field, ("one", "two"), what)


class FaultTests(Alone):
    """Whatever happens to the process, the keyboard keeps working."""

    def stopped(self, z, seconds):
        z.proc.send_signal(signal.SIGSTOP)
        timer = threading.Timer(seconds, lambda: z.proc.send_signal(signal.SIGCONT))
        timer.start()
        self.cleanups.append(lambda: (timer.cancel(), z.proc.poll() is None and z.proc.send_signal(signal.SIGCONT)))

    def test_a_stopped_process_holds_no_key(self):
        z = self.start()
        raw, other = self.raw(), self.field(OTHER)
        self.stopped(z, 4)
        self.keys_flow(other, raw, "stopped while idle")

    def test_a_process_stopped_during_a_run_holds_no_key(self):
        z = self.start()
        raw, other = self.raw(), self.field(OTHER)
        self.model.set_mode("upper", delay=1.0)
        chat = self.field(CHAT, "a run that meets a stopped process")
        self.display.key("Return")
        wait_for("the request", lambda: self.model.count() > 0)
        self.stopped(z, 4)
        self.keys_flow(other, raw, "stopped during a run")
        self.assertEqual(chat.ctrl_keys().count("v"), 0)

    def test_a_fifo_for_settings_holds_no_key_and_sigterm_ends_it(self):
        z = self.start()
        raw, other = self.raw(), self.field(OTHER)
        os.unlink(z.settings_path)
        os.mkfifo(z.settings_path)
        self.cleanups.append(lambda: z.proc.poll() is None and z.proc.kill())
        time.sleep(0.3)
        self.keys_flow(other, raw, "settings file made a FIFO")
        z.proc.send_signal(signal.SIGTERM)
        z.proc.wait(timeout=1)


class SessionTests(Alone):
    """The session around the program: keyboards, displays, the X server, quitting."""

    def test_altgr_return_in_a_messenger_starts_a_run(self):
        self.start()
        chat = self.field(CHAT, "typed with altgr held down")
        self.display.key("ISO_Level3_Shift+Return")
        self.assertEqual(wait_for("the request", lambda: self.model.requests, timeout=5)[0][1],
                         "typed with altgr held down")
        chat.wait_text("TYPED WITH ALTGR HELD DOWN")
        self.assertEqual(chat.sends(), [], "the Return reached the messenger")

    def hanging_app(self, title):
        """A GTK program known to accessibility that answers nothing: stopped."""
        proc = subprocess.Popen(["zenity", "--info", "--title", title, "--text", "hangs"], env=self.display.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (proc.kill(), proc.wait()))
        self.display.run(["xdotool", "search", "--sync", "--name", "^%s$" % title])
        proc.send_signal(signal.SIGSTOP)

    def password_left_alone(self, argv, wm_class, title, env=None):
        """The Return of a password field focused before the start passes; nothing is copied."""
        raw = self.raw()
        secret = subprocess.Popen(argv, env=env or self.display.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (secret.kill(), secret.wait()))
        self.display.wait_active(wm_class)
        wait_for("the password window active", lambda: self.display.run(
            ["xdotool", "getactivewindow", "getwindowname"], check=False).strip() == title)
        time.sleep(0.3)  # the window takes key input a moment after it becomes active
        self.display.type("a password of many words")
        z = self.start(settings=base_settings(self.model.port, apps=[MESSENGER, base.EDITOR]))
        t0 = time.monotonic()
        self.display.key("Return")
        out, _ = secret.communicate(timeout=5)
        self.assertEqual(out.decode(), "a password of many words\n")
        self.assertEqual(self.model.count(), 0)
        self.assertEqual(raw.combos(t0), [])
        self.assertIn("accessibility: listening", z.log())

    def test_a_password_field_focused_before_the_start_is_left_alone(self):
        # Programs that hang keep the search for what has the focus busy while the program starts.
        for i in range(2):
            self.hanging_app("hanging %d" % i)
        self.password_left_alone(["zenity", "--password", "--title", "chat"], "Zenity", "chat")

    def test_a_password_field_behind_many_widgets_is_found_at_the_start(self):
        # Qt answers accessibility object by object: the search walks past every label first.
        env = dict(self.display.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.password_left_alone([base.ARGS.helper, "password", "600"], "e2e_helper", "e2e password", env)

    def test_return_from_a_second_master_keyboard_starts_a_run(self):
        z = self.start()
        self.display.run(["xinput", "create-master", "Second"])
        wait_for("the new master keyboard", lambda: "Second keyboard" in self.display.run(["xinput", "list"]))
        # The program grabs the new keyboard when the hierarchy change reaches it.
        z.wait_log(lambda l: "keyboards changed, 2 grabbed" in l)
        chat = self.field(CHAT, "typed on the second keyboard")
        self.display.run(xclient("masterkeys", "Second", "Return"))
        wait_for("the request", lambda: self.model.count() > 0, timeout=5)
        chat.wait_text("TYPED ON THE SECOND KEYBOARD")
        self.assertEqual(chat.sends(), [])

    def test_quitting_hands_the_clipboard_to_the_clipboard_manager(self):
        manager = Lines(xclient("manager"), self.display.env)
        self.cleanups.append(manager.stop)
        manager.wait("the clipboard manager", lambda ls: ls and ls[0][0] == "managing")
        z = self.start()
        pairs = [("UTF8_STRING", "kept after quitting ✓".encode()), ("text/html", b"<i>kept</i>")]
        owner = Owner(self.display, z.home, pairs)
        self.cleanups.append(owner.stop)
        chat = self.field(CHAT, "a fix before quitting")
        self.display.key("Return")
        chat.wait_text("A FIX BEFORE QUITTING")
        wait_for("the restored clipboard", lambda: owner.snapshot()[-1][0] == "lost"
                 and clip_read(self.display, "UTF8_STRING") == pairs[0][1], timeout=10)
        owner.stop()
        z.proc.send_signal(signal.SIGTERM)
        self.assertEqual(z.proc.wait(timeout=5), 0)
        manager.wait("the handover", lambda ls: any(l[0] == "saved" for l in ls), timeout=5)
        for target, data in pairs:
            self.assertEqual(clip_read(self.display, target, timeout=5), data, target)

    def test_a_second_display_gets_its_own_instance(self):
        first = self.start()
        second_display = Display()
        self.cleanups.append(second_display.stop)
        second = Zanifa(second_display.name, None, home=first.home)
        # The same user, settings and runtime folder; a log of its own, to tell its start apart.
        state = os.path.join(first.home, "state-2")
        os.makedirs(state, mode=0o700)
        second.env["XDG_STATE_HOME"] = state
        second.log_path = os.path.join(state, "zanifa", "zanifa.log")
        second.start()
        wait_for("the second instance's tap, or its end",
                 lambda: "tap installed" in second.log() or second.proc.poll() is not None, timeout=30)
        self.assertIsNone(second.proc.poll(), "the second display's instance ended")
        chat = self.field(CHAT, "the second display fixes too", display=second_display)
        second_display.key("Return")
        chat.wait_text("THE SECOND DISPLAY FIXES TOO")
        second.stop()

    def test_the_x_server_going_away_ends_the_process_cleanly(self):
        z = self.start()
        self.display.procs[0].kill()
        code = z.proc.wait(timeout=10)
        self.assertGreaterEqual(code, 0, "ended by signal %d" % -code)
        with open(os.path.join(z.home, "stderr.txt"), errors="replace") as f:
            err = f.read()
        self.assertNotIn("another thread", err)


def main():
    groups = {"window": WindowTests, "owner": OwnerTests, "terminal": TerminalTests, "field": FieldTests,
              "fidelity": FidelityTests, "large": LargeTests, "faults": FaultTests, "session": SessionTests}
    return base.run_groups(groups, tools=("xterm",))


if __name__ == "__main__":
    sys.exit(main())
