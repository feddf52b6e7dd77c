#!/usr/bin/env python3
"""End-to-end test of a running window that meets a jump of the node's chain, in
the real wallet_app window over the real wallet core and the node stand-in:
wallet A, restored, asks the node for its tip only once an hour (also while a
fresh reward waits for its confirmations), and the run starts once the
restore's syncs are over, so no read lands while more than a day of blocks is
mined (a computer that slept through them). Its refresh button then meets a tip
the node client refuses as far above the one it saw: the overview names the
height the wallet stays at, does not call the node silent, shows no update
running once the refusal shows, and the total counts none of the new blocks.
Started again, the window refuses the chain by the wallet's own bound and says
the same.
Usage (under run-under-xvfb and run-with-keyring):
ui_chain_jump_test.py <wallet_app> <mura> <settings.default.toml> [test]"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the kept chain, the restored wallet A)
import review_shots  # noqa: E402  (pictures of the window for the reviewer)

# A node tip may lie a day of blocks above the tip the node client saw before,
# and a few more for the minutes since; the run ends well past that.
DAY = 1440
PAST = 200


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


def english(key):
    words = review_shots.catalogue("en")[key]
    return words["text"] if isinstance(words, dict) else words


def held_text(height):
    """The overview's words, in English, for a chain refused while the wallet stays at `height`."""
    return english("deskErrNodeImplausibleHeld").replace("{1}", f"{height:,}")


def spendable(app):
    f = app.find("balance-row")
    return fp.mura(f["accessibleName"]) if f.get("found") and f.get("accessibleName") else None


def wait_taken(app, height):
    """Waits until the wallet took the tip `height`: the rewards a day below it
    are spendable (a wallet that only found its coins, with no tip taken yet,
    counts them all immature)."""
    shown = []
    try:
        app.wait(f"the tip {height} taken", lambda: shown.append(spendable(app)) or shown[-1] == fp.REWARD * (
            height - DAY), deadline=120)
    except AssertionError as e:
        raise AssertionError(f"{e}; spendable {shown[-1] if shown else None}") from None


class ChainJump(fp.WindowPayment):
    def start(self, home):
        """wallet_app on `home`, asking the node for its tip once an hour: on a
        freshly mined chain the last rewards are young and unconfirmed, which
        would have it ask at the watch's fast pace."""
        hourly = {key: 3600 for key in ("poll_s", "watch_fast_every_s", "watch_slow_every_s")}
        config = fp.base.app_config_copy(fp.SETTINGS, hourly, os.path.join(home, "app-config.toml"))
        app = uidriver.App(fp.PROGRAM, home=home,
                           env={"XDG_CONFIG_HOME": os.path.join(home, ".config"), "KORVO_APP_CONFIG": config})
        self.addCleanup(app.close)
        return app

    def shown(self, app, name):
        f = app.find(name)
        return f if f.get("found") and f.get("visible") else None

    def refusal(self, app, told):
        f = self.shown(app, "overview-warning")
        return f if f and f.get("accessibleName") == told else None

    def assert_refused_and_settled(self, app, told, when):
        """The overview names the height the wallet stays at, the node is not
        told as silent, no update is left running, and the total counts none
        of the run."""
        try:
            app.wait(f"the refusal {when}", lambda: self.refusal(app, told), deadline=120)
        except AssertionError as e:
            f = self.shown(app, "overview-warning")
            raise AssertionError(f"{e}; the overview warns {f.get('accessibleName') if f else None!r}"
                                 f"\nlog:\n{app.log()[-4000:]}") from None
        for name in ("overview-node-down", "overview-no-node"):
            self.assertIsNone(self.shown(app, name), f"{name} {when}")
        self.assertFalse(app.find_named(english("deskErrNodeNoAnswer")).get("visible"), when)
        # A refused refresh may be tried once more at once; none is left shown running.
        app.wait(f"no update shown running {when}", lambda: not self.shown(app, "overview-updating")
                 and not self.shown(app, "now-line-scan"), deadline=60)
        self.assertTrue(self.refusal(app, told), when)
        self.assertEqual(self.total(app), fp.REWARD * fp.BLOCKS, f"the total counts blocks of the run {when}")

    def test_a_jump_met_by_a_running_window_names_the_height_it_stays_at(self):
        downloads = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(downloads, ignore_errors=True))
        home = self.make_home(downloads)
        # Restored through the window: its first chain point is the tip it takes now.
        app = self.restore_steps(home, self.start, fp.REWARD * fp.BLOCKS)
        wait_taken(app, fp.BLOCKS)
        # A sync asked for while another ran follows it at once; the run starts once none is left.
        app.wait("the restore's syncs over", lambda: not self.shown(app, "overview-updating")
                 and not self.shown(app, "now-line-scan"), deadline=60)

        # The run, mined while the window reads nothing.
        fp.mine(fp.NODE, DAY + PAST)
        self.assertEqual(fp.chain_height(fp.NODE), fp.BLOCKS + DAY + PAST)
        told = held_text(fp.BLOCKS)
        shots = os.environ.get("KORVO_UI_SHOTS") or os.getcwd()

        # The running window's refresh: its node client refuses the tip as far above the one it saw.
        app.go("overview")
        app.click("overview-refresh")
        self.assert_refused_and_settled(app, told, "in the running window")
        review_shots.shot(app, shots, "chain-jump-running")

        # Started again, the window's new client takes the tip and the core
        # refuses the chain as far above the wallet's first point; every tip
        # check tries the refresh again.
        app.close()
        app = self.start(home)
        self.unlock(app, fp.PASSWORD_A)
        self.assert_refused_and_settled(app, told, "after a restart")
        review_shots.shot(app, shots, "chain-jump-restarted")
        self.assert_log_keeps_no_secret(app, fp.PASSWORD_A)

if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
