#!/usr/bin/env python3
"""End-to-end test of two copies of one wallet on one node that mines a long
run of blocks far faster than the clock allows, in the real wallet_app
windows over the real wallet core and the node stand-in: wallet A restored
in two homes (not linked), both asking the node for its tip every second,
so both refresh while the blocks arrive and after them. Once the run
passes the height the clock allows, both refuse it and say the block height
they stay at, and each counts the rewards up to that height and none above.
Usage (under run-under-xvfb and run-with-keyring):
ui_chain_burst_test.py <wallet_app> <mura> <settings.default.toml> [test]"""
import os
import re
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the kept chain, the restored wallet A)
import review_shots  # noqa: E402  (pictures of the window for the reviewer)

# Mined this many at a call, tens of blocks a second: reads a second apart
# see tens of new blocks, as while a miner's run arrives.
STEP = 200
# The run goes on until both copies refuse it (a day of blocks past their
# first tip, and what the clock added since the template was made); never
# past this many.
MOST = 6000


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class ChainBurst(fp.WindowPayment):
    def start(self, home):
        """wallet_app on `home`, asking the node for its tip every second."""
        config = fp.base.app_config_copy(fp.SETTINGS, {"poll_s": 1}, os.path.join(home, "app-config.toml"))
        app = uidriver.App(fp.PROGRAM, home=home,
                           env={"XDG_CONFIG_HOME": os.path.join(home, ".config"), "KORVO_APP_CONFIG": config})
        self.addCleanup(app.close)
        return app

    def refusal(self, app):
        """The overview's notice of a chain that cannot be right yet, when it shows."""
        f = app.find("overview-warning")
        text = f.get("accessibleName", "") if f.get("found") and f.get("visible") else ""
        return text if "cannot be right yet" in text else None

    def test_two_copies_refuse_a_run_of_blocks_alike_and_say_the_height_they_stay_at(self):
        downloads = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(downloads, ignore_errors=True))
        homes = [self.make_home(downloads) for _ in range(2)]
        copies = [self.restore_wallet_a(homes[0]), self.restore_wallet_a(homes[1], template="restored-a-second")]
        # One block first, taken by both: each copy's last tip is read now,
        # not when its template was made (hours in which an honest chain
        # could have made the run's blocks).
        answer = fp.NODE.owner("mine_blocks", [1])
        self.assertIn("result", answer, answer)
        height = fp.BLOCKS + 1
        held = fp.REWARD * height
        for app in copies:
            self.wait_total(app, held)
        # The run, mined on another thread in calls that follow each other
        # at once (no pause between them for two reads to agree in), until
        # both copies refuse it.
        stop = threading.Event()
        failures = []

        def mine():
            try:
                for _ in range(MOST // STEP):
                    if stop.is_set():
                        return
                    answer = fp.NODE.owner("mine_blocks", [STEP])
                    if "result" not in answer:
                        failures.append(answer)
                        return
            except Exception as e:  # noqa: BLE001  (told by the test below)
                failures.append(e)
        miner = threading.Thread(target=mine)
        miner.start()
        try:
            for name, app in zip(("desktop", "laptop"), copies):
                app.wait(f"the {name} refusing the run", lambda app=app: self.refusal(app) or failures,
                         deadline=300)
        finally:
            stop.set()
            miner.join()
        self.assertFalse(failures)
        tip = fp.chain_height(fp.NODE)
        self.assertGreater(tip, height + 1440)

        # Each names the block height it stays at and counts the rewards up
        # to that height, none above: what the window says it took is what
        # its balance holds. (Where a copy's reads fell into a lull of the run,
        # it may have taken a tip of the run; it says so.)
        stays = re.compile(r"so the wallet stays at block ([0-9,]+), the last height it took\. Choose another node, "
                           r"or wait and refresh again\.$")
        shots = os.environ.get("KORVO_UI_SHOTS") or os.getcwd()
        os.makedirs(shots, exist_ok=True)
        for name, app in zip(("desktop", "laptop"), copies):
            told = app.wait(f"the {name} saying where it stays", lambda app=app: self.refusal(app))
            self.assertRegex(told, stays)
            stays_at = int(stays.search(told).group(1).replace(",", ""))
            self.assertGreaterEqual(stays_at, height)
            self.assertLess(stays_at, tip)
            self.assertEqual(self.total(app), fp.REWARD * stays_at, f"the {name} counts blocks it did not take")
            review_shots.shot(app, shots, f"chain-burst-{name}")

if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
