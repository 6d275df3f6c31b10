"""Run after every end-to-end test: no process that they started, or that those started in
turn, is still running. Each carries the harness's mark (GP_E2E_HARNESS, one value a build) in
its environment, whatever process group or parent it ended up with."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import HARNESS, marked  # noqa: E402


def main():
    tag = os.environ.get(HARNESS)
    if not tag:
        sys.exit(HARNESS + " is not set")
    # A process that is ending is given a moment to be gone.
    deadline = time.monotonic() + 5
    left = marked(HARNESS, tag)
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = marked(HARNESS, tag)
    if left:
        for pid, cmdline in left:
            print("left running: %d %s" % (pid, cmdline))
        sys.exit("%d processes outlived the end-to-end tests" % len(left))
    print("no process outlived the end-to-end tests")


if __name__ == "__main__":
    main()
