#!/usr/bin/python3
"""Frame time of the real client in the live match at 1280 x 720 under Xvfb with software GL
(llvmpipe): the road into the match, a few seconds to settle, then --seconds (default 60) of
flying and firing by a scripted player, while the client logs its frame durations at debug
level (target engine::diagnostics, one line per 60 frames). Prints the median and the 99th
percentile, and, as the baseline of the same run, the same figures on the idle lobby list
(the same window and renderer with nothing of the match drawn).

Usage: testing/with-xvfb bench/client_match_frames.py [--seconds 60] [--client EXE]
       [--game-server EXE] [--seed N] [--work DIR]
The figures depend on the machine and its load (software rendering costs what the CPU can do
per frame); they are measurements to compare, not a test. The CPU cost of the world, control and
HUD systems alone is measured by the Google benchmarks bench_client_world and bench_client_hud.
"""
import argparse
import statistics
import sys
import time

from live_match_run import USER, PASSWORD, LiveMatch, add_arguments, env_summary

PREFIX = "Frame times (ms): "


def frame_times(player, since):
    out = []
    for line in player.lines_with(PREFIX, since):
        out += [float(v) for v in line.split(PREFIX, 1)[1].split()]
    return out


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def summary(values):
    return (f"median {statistics.median(values):.1f} ms, 99th percentile {percentile(values, 0.99):.1f} ms "
            f"over {len(values)} frames")


def main():
    parser = argparse.ArgumentParser()
    add_arguments(parser)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--settle", type=float, default=5.0)
    args = parser.parse_args()
    with LiveMatch(args, server_close_after=3600, time_limit=3600) as match:
        p = match.player
        assert (p.w, p.h) == (1280, 720), (p.w, p.h)
        # Baseline: the lobby list after sign-in.
        p.wait_state("PreAuthentication")
        match.road.sign_in(USER, PASSWORD)
        time.sleep(args.settle)
        mark = p.mark()
        time.sleep(min(args.seconds, 20.0))
        idle = frame_times(p, mark)
        since = match.road.create_and_start("Frames")
        match.pilot.game_mark = match.road.pick_ship(0, match.road.pick_faction(0, since))
        time.sleep(args.settle)
        mark = p.mark()
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            match.pilot.step()
            time.sleep(0.2)
        frames = frame_times(p, mark)
    print(f"live match at 1280 x 720, software GL: {summary(frames)} "
          f"({match.pilot.turn} manoeuvres, {match.pilot.destroyed} ships lost)")
    print(f"baseline, the lobby list in the same run: {summary(idle)}")
    print(f"ratio of the medians: {statistics.median(frames) / statistics.median(idle):.2f}; {env_summary()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
