"""End-to-end cases that read the same on every Wayland compositor. A suite mixes them into its
TestCase, which provides field(app_id, text), keyboard.key(...), model, zanifa and wait_run_over()."""

import threading

from zanifa_e2e import wait_for

LISTED = "zanifa.test.QtEntry"
UNLISTED = "zanifa.test.Other"


class CompositorCases:
    def test_keys_that_are_not_held_reach_the_app(self):
        for app_id, mods in ((UNLISTED, ()), (LISTED, ("Shift",))):
            with self.subTest(app=app_id, mods=mods):
                before = self.model.count()
                f = self.field(app_id, "goes out as typed")
                self.keyboard.key("Return", *mods)
                self.assertEqual(f.sent(), "goes out as typed")
                self.assertEqual(self.model.count(), before)

    def test_a_focus_switch_during_a_run_pastes_nothing(self):
        gate = threading.Event()
        self.model.on_answer = lambda: gate.wait(10)  # the answer waits for the switch
        self.field(text="the first field text")
        before = self.model.count()
        self.keyboard.key("Return")
        wait_for("the request", lambda: self.model.count() == before + 1)
        other = self.field(UNLISTED, "second field")
        mark = len(self.zanifa.log())
        gate.set()
        self.zanifa.wait_log(lambda l: l.startswith("не вставлено: окно сменилось"), since=mark)
        self.wait_run_over()
        self.keyboard.key("Return")
        self.assertEqual(other.sent(), "second field")
