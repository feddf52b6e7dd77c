#!/usr/bin/env python3
"""Makes the payment window tests' kept chain and wallet templates before
the tests that copy them start (CTest set-up tests): without it the first
test that needs one makes it while the tests started beside it wait on its
lock, each counting the wait in its own time.

  chain <blocks>               the kept chain of <blocks> blocks paying wallet A
  template <blocks> <scenario> the wallet template of <scenario> on that chain

Both are made as the tests make them (ui_file_payment_test.mined_node and
WindowPayment.from_template) and are found there by the tests; one already
kept is left as it is. Usage (under run-under-xvfb and run-with-keyring, as
the window tests):
ui_fixtures.py <wallet_app> <mura> <settings.default.toml> chain|template <blocks> [scenario]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_file_payment_test as fp  # noqa: E402


def main():
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    what, blocks = sys.argv[4], int(sys.argv[5])
    if not os.environ.get("KORVO_UI_CHAIN_CACHE") or (what == "template" and not os.environ.get("KORVO_UI_TEMPLATES")):
        sys.exit("ui_fixtures.py: KORVO_UI_CHAIN_CACHE and KORVO_UI_TEMPLATES name where the build folder keeps them")
    fp.BLOCKS = blocks
    fp.NODE = fp.mined_node(blocks)
    try:
        if what == "chain":
            print(f"the kept chain of {blocks} blocks is {fp.NODE.kept}", flush=True)
            return
        if what != "template" or len(sys.argv) < 7:
            sys.exit(__doc__)
        scenario = sys.argv[6]
        case = fp.WindowPayment()
        try:
            if not case.from_template(scenario, None, case.template_steps(scenario)):
                sys.exit(f"ui_fixtures.py: no template of {scenario} was made")
        finally:
            case.doCleanups()
        print(f"the template {scenario} on the chain of {blocks} blocks is kept", flush=True)
    finally:
        fp.NODE.close()


if __name__ == "__main__":
    main()
