#!/usr/bin/env python3
"""End-to-end tests: the real zanifa on a private X display, driven with xdotool like a person
would, against a local stand-in for the model service.

Needs ZANIFA_TEST_DISPLAY (set by scripts/run-tests.sh); without it every test is skipped. Each
group starts its own Xvfb and openbox, so it never types into another test's windows."""

import argparse
import hashlib
import http.server
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
MESSENGER = "Zenity"  # zenity has no desktop entry, so its id is its WM_CLASS class
EDITOR = "e2e-helper"  # the same for the test editor


def wait_for(what, predicate, timeout=10.0, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))


class StandIn:
    """The model service: answers chat completions on 127.0.0.1 as `mode` says.

    upper: the framed text in capitals; echo: the text unchanged; fail: status 500;
    stall: no answer until released (or the client gives up). `delay` seconds pass before an
    answer, as a real model takes; `on_answer`, when set, is called just before it is sent.
    `keep_alive`: HTTP/1.1 connections that stay open between requests, as real services keep
    them (the benchmarks); else each request comes on a connection of its own."""

    def __init__(self, keep_alive=False):
        self.mode = "upper"
        self.delay = 0.0
        self.on_answer = None
        self.lock = threading.Lock()
        self.requests = []  # (arrival time, user text)
        self.closed = []    # arrival times of stalled requests whose client went away
        self.answered = []  # times the answers were handed to the connection
        self.release = threading.Event()
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1" if keep_alive else "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_HEAD(self):
                # What a service answers the client's connection warm-up: no body, no closing.
                self.send_response(405)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def setup(self):
                super().setup()
                # Headers and body go out as separate writes; without this the body waits for
                # the client's delayed acknowledgement.
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

            def do_POST(self):
                arrived = time.monotonic()
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                text = ""
                try:
                    framed = json.loads(body)["messages"][1]["content"]
                    text = framed.removeprefix("<<<\n").removesuffix("\n>>>")
                except (ValueError, KeyError, IndexError, TypeError):
                    pass
                with stand_in.lock:
                    stand_in.requests.append((arrived, text))
                    mode, delay, hook = stand_in.mode, stand_in.delay, stand_in.on_answer
                if delay and mode != "stall":
                    time.sleep(delay)
                if hook:
                    hook()
                if not self.path.endswith("/chat/completions"):
                    self.answer(404, b"{}")
                elif mode == "fail":
                    self.answer(500, b'{"error": "stand-in failure"}')
                elif mode == "stall":
                    self.stall(arrived)
                else:
                    content = text.upper() if mode == "upper" else text
                    reply = {"choices": [{"message": {"role": "assistant", "content": content}}]}
                    self.answer(200, json.dumps(reply).encode())

            def stall(self, arrived):
                # The client cancels by closing the connection; notice that, bounded in time.
                self.connection.settimeout(0.05)
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and not stand_in.release.is_set():
                    try:
                        if self.connection.recv(1) == b"":
                            with stand_in.lock:
                                stand_in.closed.append(arrived)
                            return
                    except TimeoutError:
                        continue
                    except OSError:
                        return
                self.answer(200, b'{"choices": []}')

            def answer(self, status, payload):
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(payload)))
                    self.end_headers()
                    with stand_in.lock:
                        stand_in.answered.append(time.monotonic())
                    self.wfile.write(payload)
                except OSError:
                    pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def set_mode(self, mode, delay=0.0):
        with self.lock:
            self.mode = mode
            self.delay = delay
            self.on_answer = None

    def count(self):
        with self.lock:
            return len(self.requests)

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


class Display:
    """A private Xvfb with openbox."""

    def __init__(self, number=None):
        self.procs = []
        if number is None:
            read, write = os.pipe()
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                number = f.readline().strip()
            if not number:
                raise RuntimeError("Xvfb did not start")
        else:
            xvfb = subprocess.Popen(
                ["Xvfb", ":%s" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for("Xvfb :%s" % number, lambda: os.path.exists("/tmp/.X11-unix/X%s" % number))
        self.procs.append(xvfb)
        self.name = ":%s" % number
        self.env = dict(os.environ, DISPLAY=self.name)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # Starting is slow on a loaded machine; a generous bound, so only a real hang fails.
        wait_for("openbox", lambda: self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                             check=False).find("window id") >= 0, timeout=30)

    def run(self, argv, check=True, data=None, timeout=10):
        out = subprocess.run(argv, env=self.env, input=data, capture_output=True, timeout=timeout)
        if check and out.returncode != 0:
            raise AssertionError("%s failed: %s" % (argv, out.stderr.decode(errors="replace")))
        return out.stdout if isinstance(data, bytes) else out.stdout.decode(errors="replace")

    def xdotool(self, *args):
        self.run(["xdotool"] + list(args))

    def type(self, text):
        self.xdotool("type", "--delay", "12", "--", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def window_class(self, query):
        win = self.run(["xdotool", query], check=False).strip()
        if not win:
            return ""
        return self.run(["xprop", "-id", win, "WM_CLASS"], check=False)

    def wait_active(self, wm_class, timeout=10):
        """Until the window manager calls the window active and it has the keyboard focus."""
        wait_for("an active %s window" % wm_class,
                 lambda: all(('"%s"' % wm_class) in self.window_class(q)
                             for q in ("getactivewindow", "getwindowfocus")), timeout)

    def clip_targets(self):
        out = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"],
                             env=self.env, capture_output=True, timeout=10)
        return sorted(set(out.stdout.decode(errors="replace").split()))

    def clip_read(self, target):
        out = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target],
                             env=self.env, capture_output=True, timeout=20)
        return out.stdout if out.returncode == 0 else None

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()


class Zanifa:
    """The program under test with its own settings, log and runtime folders."""

    def __init__(self, display_name, settings, home=None):
        self.home = home or tempfile.mkdtemp(prefix="zanifa-e2e.")
        self.dirs = {k: os.path.join(self.home, v) for k, v in (
            ("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
            ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run"))}
        for path in self.dirs.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display_name, LANGUAGE="", LANG="C.UTF-8",
                        LC_ALL="C.UTF-8", **self.dirs)
        self.env.pop("SESSION_MANAGER", None)
        self.settings_path = os.path.join(self.dirs["XDG_CONFIG_HOME"], "zanifa", "settings.json")
        self.log_path = os.path.join(self.dirs["XDG_STATE_HOME"], "zanifa", "zanifa.log")
        if settings is not None:
            self.write_settings(settings)
        self.proc = None

    def write_settings(self, settings):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        tmp = self.settings_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(settings, f)
        os.replace(tmp, self.settings_path)

    def settings(self):
        with open(self.settings_path) as f:
            return json.load(f)

    def start(self, args=()):
        self.stderr = open(os.path.join(self.home, "stderr.txt"), "wb")
        self.proc = subprocess.Popen([ARGS.zanifa] + list(args), env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        return self

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\n").split(" ", 1)[-1] for line in f]
        except FileNotFoundError:
            return []

    def wait_log(self, pred, timeout=10, since=0):
        return wait_for("a log line (log so far: %s)" % self.log()[since:],
                        lambda: [l for l in self.log()[since:] if pred(l)], timeout)

    def wait_tap(self, timeout=10):
        self.wait_log(lambda l: l == "tap installed", timeout)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.stderr.close()

    def cleanup(self):
        self.stop()
        if os.environ.get("ZANIFA_E2E_KEEP"):
            print("kept", self.home, file=sys.stderr)
        else:
            shutil.rmtree(self.home, ignore_errors=True)


def base_settings(port, **extra):
    settings = {"baseURL": "http://127.0.0.1:%d/v1" % port, "model": "stand-in", "apps": [MESSENGER],
                "welcomed": True, "timeout": 20, "minWords": 4}
    settings.update(extra)
    return settings


class Desktop(unittest.TestCase):
    """One display, one stand-in service and one running zanifa for a group of tests."""

    settings_extra = {}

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
        self.windows = []

    def tearDown(self):
        for p in self.windows:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertIsNone(self.zanifa.proc.poll(), "zanifa ended during the test")

    def open_messenger(self, text=""):
        proc = subprocess.Popen(["zenity", "--entry", "--title", "chat", "--text", "Message"],
                                env=self.display.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.windows.append(proc)
        self.display.wait_active("Zenity")
        time.sleep(0.2)  # GTK takes key input a moment after the window becomes active
        if text:
            self.display.type(text)
        return proc

    def sent(self, proc, timeout=10):
        """What the messenger sent: zenity prints the entry and exits on Enter."""
        out, _ = proc.communicate(timeout=timeout)
        self.assertEqual(proc.returncode, 0)
        return out.decode().rstrip("\n")

    def still_open(self, proc, seconds=0.6):
        try:
            proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return True
        return False

    def open_editor(self, text=""):
        out = os.path.join(self.zanifa.home, "editor-%d.txt" % len(self.windows))
        proc = subprocess.Popen([ARGS.helper, "editor", out], env=self.display.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.windows.append(proc)
        self.display.wait_active(EDITOR)
        time.sleep(0.2)
        if text:
            self.display.type(text)
            wait_for("the editor to hold the typed text", lambda: self.read(out) == text)
        return out

    @staticmethod
    def read(path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_mark(self):
        return len(self.zanifa.log())

    def wait_run_logged(self, prefix, mark, timeout=10):
        return self.zanifa.wait_log(lambda l: l.startswith(prefix), timeout, since=mark)

    def hud_windows(self, title=""):
        pid = str(self.zanifa.proc.pid)
        name = "^%s$" % title if title else ""
        out = self.display.run(["xdotool", "search", "--onlyvisible", "--pid", pid, "--name", name],
                               check=False)
        return out.split()

    def wait_run_over(self, hud_text=None):
        """Until the run's last step, the HUD, is on screen (or gone when it hides it).

        The model's log line comes before the clipboard is given back; an Enter pressed before the
        run is over is held back with the run, as a person typing ahead would see."""
        if hud_text:
            wait_for("the HUD saying %r" % hud_text, lambda: self.hud_windows(hud_text), timeout=5)
        else:
            wait_for("the HUD to go", lambda: not self.hud_windows("Fixing…"), timeout=5)
        time.sleep(0.1)  # the run's own thread ends right after showing it


class EnterTests(Desktop):
    settings_extra = {"apps": [MESSENGER, EDITOR]}

    def test_enter_fixes_and_next_enter_sends_the_fix(self):
        # ASCII only: xdotool types other letters by remapping a key, which can drop one.
        chat = self.open_messenger("hello how are yuo today")
        mark = self.log_mark()
        self.display.key("Return")
        self.wait_run_logged("исправлено ", mark)
        self.assertTrue(self.still_open(chat), "the first Enter must not send")
        self.assertEqual([t for _, t in self.model.requests[-1:]], ["hello how are yuo today"])
        self.display.key("Return")
        self.assertEqual(self.sent(chat), "HELLO HOW ARE YUO TODAY")

    def test_switched_off_passes_enter_without_a_restart(self):
        settings = self.zanifa.settings()
        self.zanifa.write_settings(dict(settings, enabled=False))
        try:
            before = self.model.count()
            chat = self.open_messenger("this goes out exactly as typed")
            self.display.key("Return")
            self.assertEqual(self.sent(chat), "this goes out exactly as typed")
            self.assertEqual(self.model.count(), before)
        finally:
            self.zanifa.write_settings(settings)

    def test_short_text_is_sent_at_once_without_the_model(self):
        before = self.model.count()
        chat = self.open_messenger("ok thanks")
        self.display.key("Return")
        self.assertEqual(self.sent(chat), "ok thanks")
        self.assertEqual(self.model.count(), before)

    def test_model_error_keeps_the_text_and_next_enter_sends_it(self):
        self.model.set_mode("fail")
        chat = self.open_messenger("this text has an eror in it")
        mark = self.log_mark()
        self.display.key("Return")
        self.wait_run_logged("llm ", mark)
        self.wait_run_over("Service error — try later")
        self.assertTrue(self.still_open(chat), "a failed run must not send")
        self.display.key("Return")
        self.assertEqual(self.sent(chat), "this text has an eror in it")

    def test_esc_during_a_slow_model_cancels_the_run(self):
        self.model.set_mode("stall")
        chat = self.open_messenger("please wait for me here")
        before = self.model.count()
        mark = self.log_mark()
        self.display.key("Return")
        wait_for("the request at the stand-in", lambda: self.model.count() > before)
        wait_for("the HUD", lambda: self.hud_windows("Fixing…"), timeout=5)
        self.display.key("Escape")
        # The client gives the request up within about 0.05 s; allow far more.
        self.wait_run_logged("llm ", mark, timeout=2)
        wait_for("the stalled connection to close", lambda: self.model.closed, timeout=2)
        self.wait_run_over()
        self.assertTrue(self.still_open(chat), "the swallowed Esc must not reach the app")
        # Nothing was pasted or armed: the next Enter asks again and sends the text as it was.
        self.model.set_mode("echo")
        self.display.key("Return")
        self.assertEqual(self.sent(chat), "please wait for me here")

    def test_shift_enter_in_a_listed_app_passes(self):
        before = self.model.count()
        out = self.open_editor("a message long enough to be fixed")
        self.display.key("shift+Return")
        self.display.type("second line")
        wait_for("the line break", lambda: self.read(out) == "a message long enough to be fixed\nsecond line")
        self.assertEqual(self.model.count(), before)


class HotkeyTests(Desktop):
    """The editor is not listed here."""

    settings_extra = {"apps": [MESSENGER]}

    def test_enter_in_an_unlisted_app_passes(self):
        before = self.model.count()
        out = self.open_editor("first line of the text")
        self.display.key("Return")
        self.display.type("second")
        self.display.key("KP_Enter")
        self.display.type("third")
        wait_for("the editor's lines", lambda: self.read(out) == "first line of the text\nsecond\nthird")
        self.assertEqual(self.model.count(), before)

    def test_hotkey_replaces_only_the_selection(self):
        out = self.open_editor("alpha beta gamma delta")
        self.display.key("ctrl+shift+Left", "ctrl+shift+Left")  # selects "gamma delta"
        mark = self.log_mark()
        self.display.key("ctrl+alt+r")
        self.wait_run_logged("хоткей ", mark)
        wait_for("the fixed selection", lambda: self.read(out) == "alpha beta GAMMA DELTA")
        self.assertEqual(self.model.requests[-1][1], "gamma delta")

    def test_hotkey_without_selection_in_unlisted_app_leaves_text(self):
        out = self.open_editor("nothing is selected here")
        before = self.model.count()
        self.display.key("ctrl+alt+r")
        # The run copies nothing (0.12 s settle + 0.3 s copy wait) and shows the message.
        hud = wait_for("the HUD panel", lambda: self.hud_windows(), timeout=5)
        self.assertTrue(hud)
        time.sleep(0.5)
        self.assertEqual(self.read(out), "nothing is selected here")
        self.assertEqual(self.model.count(), before)
        # Typing goes on normally afterwards.
        self.display.type(" ok")
        wait_for("the editor to take keys", lambda: self.read(out) == "nothing is selected here ok")


class Formats:
    """Clipboard contents to put on before a run, by kind: (type, bytes) pairs."""

    @staticmethod
    def png():
        import struct
        import zlib

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(
                ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        rows = b"".join(b"\x00" + b"".join(bytes((x * 16, y * 16, 200)) for x in range(16))
                        for y in range(16))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

    @staticmethod
    def kinds():
        big = b"".join(b"line %07d of the big clipboard text\n" % i for i in range(140000))
        return {
            "text": [("text/plain", "the user's own clipboard ✓ и ё".encode())],
            "html": [("text/html", b"<b>bold</b> and <i>italic</i>"), ("text/plain", b"bold and italic")],
            "png": [("image/png", Formats.png())],
            "urilist": [("text/uri-list", b"file:///tmp/one.txt\r\nfile:///tmp/two%20words.txt\r\n")],
            "big": [("text/plain", big[:5 * 1024 * 1024])],
        }


class ClipboardTests(Desktop):
    """After every kind of run the user's clipboard is back, byte for byte."""

    kind = None

    def own_clipboard(self, pairs):
        args = []
        for i, (mime, data) in enumerate(pairs):
            path = os.path.join(self.zanifa.home, "clip-%d" % i)
            with open(path, "wb") as f:
                f.write(data)
            args += [mime, path]
        owner = subprocess.Popen([ARGS.helper, "clipboard"] + args, env=self.display.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.windows.append(owner)
        self.assertEqual(owner.stdout.readline().strip(), b"owned")
        wait_for("the clipboard owner", lambda: self.read_all(pairs) == self.expected(pairs), 10)

    def read_all(self, pairs):
        return {mime: self.digest(self.display.clip_read(mime)) for mime, _ in pairs}

    @staticmethod
    def expected(pairs):
        return {mime: ClipboardTests.digest(data) for mime, data in pairs}

    @staticmethod
    def digest(data):
        return None if data is None else (len(data), hashlib.sha256(data).hexdigest())

    def check_run(self, run_kind):
        pairs = Formats.kinds()[self.kind]
        self.own_clipboard(pairs)
        targets = self.display.clip_targets()
        run_kind()
        self.assertEqual(self.read_all(pairs), self.expected(pairs))
        for t in targets:
            self.assertIn(t, self.display.clip_targets())

    def test_all_kinds_of_run(self):
        def fixed():
            chat = self.open_messenger("make this text loud please")
            mark = self.log_mark()
            self.display.key("Return")
            self.wait_run_logged("исправлено ", mark)
            self.display.key("Return")
            self.assertEqual(self.sent(chat), "MAKE THIS TEXT LOUD PLEASE")

        def unchanged():
            self.model.set_mode("echo")
            chat = self.open_messenger("this text stays as it is")
            self.display.key("Return")
            self.assertEqual(self.sent(chat), "this text stays as it is")

        def skipped():
            chat = self.open_messenger("short one")
            self.display.key("Return")
            self.assertEqual(self.sent(chat), "short one")

        def failed():
            self.model.set_mode("fail")
            chat = self.open_messenger("the model will fail on this")
            mark = self.log_mark()
            self.display.key("Return")
            self.wait_run_logged("llm ", mark)
            self.wait_run_over("Service error — try later")
            self.display.key("Return")
            self.assertEqual(self.sent(chat), "the model will fail on this")

        def cancelled():
            self.model.set_mode("stall")
            chat = self.open_messenger("this run will be cancelled")
            before = self.model.count()
            mark = self.log_mark()
            self.display.key("Return")
            wait_for("the request", lambda: self.model.count() > before)
            wait_for("the HUD", lambda: self.hud_windows("Fixing…"), timeout=5)
            self.display.key("Escape")
            self.wait_run_logged("llm ", mark, timeout=2)
            self.wait_run_over()
            self.assertTrue(self.still_open(chat, 0.1))

        for name, run in (("fixed", fixed), ("unchanged", unchanged), ("skipped", skipped),
                          ("failed", failed), ("cancelled", cancelled)):
            with self.subTest(run=name):
                self.setUp()
                try:
                    self.check_run(run)
                finally:
                    self.tearDown()


def clipboard_case(kind):
    return type("Clipboard_" + kind, (ClipboardTests,), {"kind": kind})


class AppTests(unittest.TestCase):
    """Launch behaviour: first launch, single instance, waiting for a display."""

    def setUp(self):
        if not os.environ.get("ZANIFA_TEST_DISPLAY"):
            self.skipTest("no ZANIFA_TEST_DISPLAY")
        self.model = StandIn()
        self.cleanups = [self.model.stop]

    def tearDown(self):
        for c in reversed(self.cleanups):
            c()

    def desktop(self):
        display = Display()
        self.cleanups.append(display.stop)
        return display

    def program(self, display_name, settings):
        z = Zanifa(display_name, settings)
        self.cleanups.append(z.cleanup)
        return z

    def window_named(self, display, title):
        return display.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           check=False).split()

    def test_first_launch_welcomes_and_second_instance_hands_over(self):
        display = self.desktop()
        settings = base_settings(self.model.port)
        del settings["welcomed"]
        z = self.program(display.name, settings).start()
        z.wait_tap()
        wait_for("the welcome window", lambda: self.window_named(display, "Set up Zanifa"))
        self.assertIs(z.settings().get("welcomed"), True)
        # The socket is the user's alone.
        sockets = [os.path.join(z.dirs["XDG_RUNTIME_DIR"], n)
                   for n in os.listdir(z.dirs["XDG_RUNTIME_DIR"])]
        sockets = [p for p in sockets if stat.S_ISSOCK(os.stat(p).st_mode)]
        self.assertTrue(sockets)
        for p in sockets:
            self.assertEqual(os.stat(p).st_mode & 0o077, 0, p)
        for w in self.window_named(display, "Set up Zanifa"):
            display.run(["xdotool", "windowclose", w], check=False)
        wait_for("the welcome window to close",
                 lambda: not self.window_named(display, "Set up Zanifa"))
        second = subprocess.run([ARGS.zanifa], env=z.env, timeout=10, capture_output=True)
        self.assertEqual(second.returncode, 0)
        wait_for("the running program to bring up its settings window",
                 lambda: self.window_named(display, "Zanifa Settings"))
        self.assertIsNone(z.proc.poll())
        self.assertEqual(z.log().count("tap installed"), 1)

    def test_without_a_key_the_key_field_opens_at_start_and_after_the_first_run_only(self):
        display = self.desktop()
        z = self.program(display.name, base_settings(self.model.port, baseURL="https://api.openai.com/v1"))
        z.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/zanifa-e2e"  # no keyring, so no key
        z.start()
        z.wait_tap()
        # This desktop has no tray: while no key is set, the settings come up at start.
        settings = wait_for("the settings window at start", lambda: self.window_named(display, "Zanifa Settings"))

        def close_settings():
            # As a person does (Esc); xdotool's windowclose destroys the X window under Qt's feet.
            for w in self.window_named(display, "Zanifa Settings"):
                display.run(["xdotool", "windowactivate", "--sync", w, "key", "Escape"], check=False)
            wait_for("the settings window to close", lambda: not self.window_named(display, "Zanifa Settings"))

        def run_without_key(words):
            chat = subprocess.Popen(["zenity", "--entry", "--title", "Chat %d" % len(words)], env=display.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.cleanups.append(chat.kill)
            display.wait_active("Zenity")
            time.sleep(0.2)
            display.type(words)
            display.key("Return")
            wait_for("the HUD saying 'No key'", no_key_shown)
            return chat

        def no_key_shown():
            return display.run(["xdotool", "search", "--onlyvisible", "--pid", str(z.proc.pid), "--name", "^No key$"],
                               check=False).split()

        self.assertTrue(settings)
        close_settings()
        first = run_without_key("please fix this one for me")
        wait_for("the settings window after the first run", lambda: self.window_named(display, "Zanifa Settings"))
        close_settings()
        # The next Enter there sends the message as typed, as after any failed run.
        display.wait_active("Zenity")
        display.key("Return")
        first.wait(timeout=10)
        wait_for("the HUD to go", lambda: not no_key_shown())
        run_without_key("and this other message as well")
        time.sleep(1.0)
        self.assertEqual(self.window_named(display, "Zanifa Settings"), [], "only the first run opens them")
        self.assertEqual(self.model.count(), 0, "nothing is sent without a key")

    def test_later_launch_does_not_welcome(self):
        display = self.desktop()
        z = self.program(display.name, base_settings(self.model.port)).start()
        z.wait_tap()
        time.sleep(0.5)
        self.assertEqual(self.window_named(display, "Set up Zanifa"), [])

    def test_waits_for_a_display_and_installs_the_tap(self):
        number = self.free_display_number()
        z = self.program(":%d" % number, base_settings(self.model.port)).start()
        time.sleep(1.0)
        self.assertIsNone(z.proc.poll(), "zanifa must wait for the display, not end")
        self.assertNotIn("tap installed", z.log())
        display = Display(number)
        self.cleanups.append(display.stop)
        z.wait_tap(timeout=30)  # the 2 s display retry, then a start on a loaded machine
        # And it works there: Enter in the messenger is fixed.
        chat = subprocess.Popen(["zenity", "--entry"], env=display.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.cleanups.append(chat.kill)
        display.wait_active("Zenity")
        time.sleep(0.2)
        display.type("now it has a display")
        display.key("Return")
        z.wait_log(lambda l: l.startswith("исправлено "))
        display.key("Return")
        out, _ = chat.communicate(timeout=10)
        self.assertEqual(out.decode().strip(), "NOW IT HAS A DISPLAY")

    def test_sigterm_during_a_run_ends_at_once_and_frees_the_keyboard(self):
        display = self.desktop()
        z = self.program(display.name, base_settings(self.model.port)).start()
        z.wait_tap()
        self.model.set_mode("stall")
        chat = subprocess.Popen(["zenity", "--entry"], env=display.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.cleanups.append(chat.kill)
        display.wait_active("Zenity")
        time.sleep(0.2)
        display.type("a run that meets the end of the program")
        display.key("Return")
        wait_for("the request", lambda: self.model.count() > 0)
        z.proc.send_signal(signal.SIGTERM)
        self.assertEqual(z.proc.wait(timeout=5), 0)
        # Nothing was pasted or sent, and the keys reach the messenger again.
        display.key("End")
        display.type(" now")
        display.key("Return")
        out, _ = chat.communicate(timeout=10)
        self.assertEqual(out.decode().strip(), "a run that meets the end of the program now")

    @staticmethod
    def free_display_number():
        for n in range(300, 400):
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
                return n
        raise RuntimeError("no free display number")


def run_groups(groups, tools=()):
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zanifa", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--xclient", default="")
    parser.add_argument("group")
    parser.add_argument("-k", dest="only", help="run only the tests whose name holds this")
    ARGS = parser.parse_args()
    if not os.environ.get("ZANIFA_TEST_DISPLAY"):
        print("skipped: no ZANIFA_TEST_DISPLAY")
        return 77
    for tool in ("Xvfb", "openbox", "xdotool", "xclip", "zenity", "xprop") + tuple(tools):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 77
    loader = unittest.TestLoader()
    if ARGS.only:
        loader.testNamePatterns = ["*%s*" % k for k in ARGS.only.split(",")]
    suite = loader.loadTestsFromTestCase(groups[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


def main():
    groups = {"enter": EnterTests, "hotkey": HotkeyTests, "app": AppTests}
    for kind in Formats.kinds():
        groups["clipboard." + kind] = clipboard_case(kind)
    return run_groups(groups)


if __name__ == "__main__":
    sys.exit(main())
