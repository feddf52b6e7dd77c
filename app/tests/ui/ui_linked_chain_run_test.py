#!/usr/bin/env python3
"""End-to-end test of two linked copies of one wallet judging one run of
blocks alike, in the real wallet_app windows over the real wallet core, the
relay and node stand-ins. A, the desktop, is restored through the window on
the kept chain; 200 blocks later B, the laptop, is restored the same way, so
its own first chain point lies 200 blocks higher and a node tip may reach
higher before it calls it implausible. Once linked, B bounds node tips from
A's point (its log says so). With both windows closed the node mines a run
that ends above what A's point allows and below what B's own would: opened
again, both refuse the chain, say the block height they stay at (the one
they took before the run), and count no reward of the run.
Usage (under run-under-xvfb and run-with-keyring):
ui_linked_chain_run_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test]"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_chain_jump_test as jump  # noqa: E402  (the refusal's words, a tip taken)
import ui_linked_devices_test as ld  # noqa: E402  (the link of two copies)
import review_shots  # noqa: E402  (pictures of the window for the reviewer)

fp = ld.fp
# Blocks mined between the two restores: B's own first point lies this far above A's.
LATER = 200
# A node tip may lie a day of blocks above a copy's first point, and as many more
# as the clock allows since that point's time (a few in the minutes this test takes).
DAY = jump.DAY
# The run ends this many blocks above A's bound (without the clock's share) and
# LATER - PAST below B's own: both margins far wider than the clock adds meanwhile.
PAST = 100
# The core's log line of a copy that took its linked copy's first chain point.
ANCHORED = "first chain point taken from a linked copy"


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class LinkedChainRun(ld.LinkedDevices):
    def setUp(self):
        super().setUp()
        # (home, window) of each copy in the order restored.
        self.copies = []

    def restore_wallet_a(self, home, total=None, template="restored-a"):
        """Each copy restored through the window by its words (a template's
        first chain point would be of the hour the template was made): A on the
        kept chain, B once LATER more blocks were mined and A counted them."""
        height = fp.BLOCKS
        if self.copies:
            fp.mine(fp.NODE, LATER)
            height += LATER
            self.wait_taken(self.copies[0][1], height)
        app = self.restore_steps(home, self.start, fp.REWARD * height)
        # Its first chain point is the tip it takes now, before any more blocks.
        self.wait_taken(app, height)
        self.copies.append((home, app))
        return app

    def wait_taken(self, app, height):
        """Waits until the copy counts every reward up to `height` and took that tip."""
        self.wait_total(app, fp.REWARD * height)
        jump.wait_taken(app, height)

    def refusal(self, app):
        """The overview's warning, when it shows."""
        f = app.find("overview-warning")
        return f.get("accessibleName", "") if f.get("found") and f.get("visible") else ""

    def test_linked_copies_refuse_a_run_above_the_first_copys_bound_alike(self):
        a, b = self.linked()
        # A's first point (the kept chain's tip) now bounds B's tips too.
        try:
            b.wait("B taking A's first chain point", lambda: re.search(
                re.escape(ANCHORED) + r".*\b" + str(fp.BLOCKS) + r"\b", b.log()), deadline=ld.LINK_DEADLINE)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{ld.tail(b.log())}") from None
        a.close()
        b.close()

        # The run, mined while no window reads: no read lands in its middle.
        held = fp.BLOCKS + LATER
        tip = fp.BLOCKS + DAY + PAST
        fp.mine(fp.NODE, tip - held)
        self.assertEqual(fp.chain_height(fp.NODE), tip)

        shots = os.environ.get("KORVO_UI_SHOTS") or os.getcwd()
        told = jump.held_text(held)
        for (home, _), name in zip(self.copies, ("desktop", "laptop")):
            app = self.start(home)
            self.unlock(app, fp.PASSWORD_A)
            app.go("overview")
            try:
                app.wait(f"the {name} refusing the run", lambda: told in self.refusal(app), deadline=180)
            except AssertionError as e:
                raise AssertionError(f"{e}; the {name} shows {self.refusal(app)!r} and a total of "
                                     f"{self.total(app)}\nlog:\n{ld.tail(app.log())}") from None
            # What the window says it kept is what its balance holds: nothing of the run.
            self.assertEqual(self.total(app), fp.REWARD * held, f"the {name} counts blocks of the run")
            review_shots.shot(app, shots, f"linked-chain-run-{name}")
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_A)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, ld.lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
