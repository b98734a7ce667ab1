#!/usr/bin/python3
"""CPU use of the real client on its idle first screen (PreAuthentication), where nothing moves
but the frame-rate text: the client process's user + system time over a 10 s window, as a
share of one core. Where the driver's swap does not wait for the display (software GL under
Xvfb), this shows the frame loop's pacing: unpaced, the software renderer takes every core.

Usage: testing/with-xvfb bench/client_idle_cpu.py [--client build/client/client] [--seconds 10]
       [--runs 3] [--assets DIR]
Aim: under 25 % of one core. The figure depends on the machine (software rendering costs what
the CPU can do per frame), so it is a measurement to compare, not a test.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "client" / "tests" / "screen"))
from client_run import Client, asset_tree  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def one_run(exe, tree, seconds):
    client = Client(exe, tree, "folder")
    try:
        client.find_window()
        if client.wait_for_line("Entered state PreAuthentication", timeout=60) is None:
            raise RuntimeError("the client never reached its first screen:\n" + client.output())
        time.sleep(1.0)  # let the first frames after loading settle
        start_cpu, start = cpu_seconds(client.proc.pid), time.monotonic()
        time.sleep(seconds)
        used, wall = cpu_seconds(client.proc.pid) - start_cpu, time.monotonic() - start
        client.close_window()
        client.wait()
        return used / wall
    finally:
        client.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", default=str(ROOT / "build" / "client" / "client"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--assets", type=Path)
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="vorna-idle-"))
    tree = args.assets or asset_tree(ROOT, work)
    shares = [one_run(args.client, tree, args.seconds) for _ in range(args.runs)]
    text = ", ".join(f"{s * 100:.0f} %" for s in shares)
    print(f"idle first screen: median {statistics.median(shares) * 100:.0f} % of one core over {args.seconds:.0f} s "
          f"(runs: {text}); aim: under 25 %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
