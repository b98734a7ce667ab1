#!/usr/bin/python3
"""Generates the client's asset pack into a folder (normally the repository's assets/).

Every file is a pure function of this code: fixed seeds, no timestamps, so two runs give
byte-identical files. Usage: generate.py OUT_DIR [--only PATH ...] [-j N]"""
import argparse
import fnmatch
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import audio  # noqa: E402
import fonts  # noqa: E402
import icons  # noqa: E402
import nebula  # noqa: E402
import planets  # noqa: E402
import sheets  # noqa: E402
import ships  # noqa: E402
import theme  # noqa: E402


def all_jobs():
    """(relative path, (function, args...)) for every generated file, in a fixed order."""
    out = []
    for module in (fonts, theme, nebula, icons, planets, sheets, ships, audio):
        out.extend(module.jobs())
    return out


def run_job(out_dir, rel, spec):
    path = os.path.join(out_dir, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    start = time.monotonic()
    spec[0](path, *spec[1:])
    return rel, time.monotonic() - start


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("out_dir")
    ap.add_argument("--only", nargs="*", help="glob patterns of relative paths to generate")
    ap.add_argument("-j", "--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args(argv)
    jobs = all_jobs()
    if args.only:
        jobs = [j for j in jobs if any(fnmatch.fnmatch(j[0], p) for p in args.only)]
        if not jobs:
            print("no asset matches", args.only, file=sys.stderr)
            return 2
    # the slow jobs first, so the pool stays busy to the end
    jobs.sort(key=lambda j: -getattr(j[1][0], "cost", 1))
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_job, args.out_dir, rel, spec) for rel, spec in jobs]
        for f in futures:
            rel, secs = f.result()
            if args.verbose:
                print(f"{secs:7.2f}s  {rel}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
