#!/usr/bin/python3
"""Soak of the real client in the live match: a scripted player keeps flying and firing for
--minutes (default 30) under Xvfb with software GL; the client's resident memory and thread
count are sampled all along. At the end the game server closes the connection, and the
datagrams are counted on both sides:
  - the game server's record (--record-sent) lists every datagram it queued for the client, and
    its "closed" line says how many of them went into QUIC packets on the wire and how many
    were still waiting (congestion) when the connection ended;
  - the client's QUIC transport logs at debug level, when the connection ends, how many
    datagrams it received and how many of those it dropped unread (its receive queue is bounded).
No packet is lost when every datagram the server put on the wire was received and none dropped.

Usage: testing/with-xvfb bench/client_soak.py [--minutes 30] [--sample-seconds 10]
       [--client EXE] [--game-server EXE] [--seed N] [--work DIR]
Run by hand (not in CI); it prints the figures and exits 1 when a packet was lost or memory
or threads grew. "Flat" means: the last quarter's highest RSS within 10 % (and 16 MiB) of the
first quarter's highest after the match settled, and the same thread count at the end as at
the start of flight.
"""
import argparse
import json
import re
import sys
import time

from live_match_run import LiveMatch, add_arguments, env_summary, proc_status

COUNTS = re.compile(r"connection (\d+) ended: (\d+) datagrams received, (\d+) dropped unread")


def server_counts(record_file):
    """(datagrams recorded as sent, the "closed" line) of the first connection."""
    sent, closed, conn = 0, None, None
    with open(record_file) as f:
        for line in f:
            try:
                r = json.loads(line)
            except ValueError:
                break
            if r.get("event") == "connected" and conn is None:
                conn = r["conn"]
            if r.get("conn") != conn:
                continue
            if r.get("event") == "sent":
                sent += 1
            elif r.get("event") == "closed":
                closed = r
                break
    return sent, closed


def main():
    parser = argparse.ArgumentParser()
    add_arguments(parser)
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--sample-seconds", type=float, default=10.0)
    args = parser.parse_args()
    seconds = args.minutes * 60
    # The road into the match takes up to a few minutes on a loaded machine.
    with LiveMatch(args, server_close_after=seconds + 120, time_limit=int(seconds + 900)) as match:
        match.into_game()
        player = match.player
        started = time.monotonic()
        samples = []  # (seconds into flight, RSS KiB, threads)
        next_sample = started
        while time.monotonic() - started < seconds:
            now = time.monotonic()
            if now >= next_sample:
                rss, threads = proc_status(match.pid)
                samples.append((now - started, rss, threads))
                next_sample += args.sample_seconds
            if player.client.proc.poll() is not None:
                player.fail("the client ended during the soak")
            match.pilot.step()
            time.sleep(0.2)
        flight = time.monotonic() - started
        rss_end, threads_end = proc_status(match.pid)
        samples.append((flight, rss_end, threads_end))
        # Hands off; the server closes the connection a little later.
        player.wait_line("lost connection in state", match.pilot.game_mark, timeout=400)
        # The transport's count once the connection ended (logged before the state change).
        player.wait_line("datagrams received", 0)
        counts = [COUNTS.search(l) for l in player.lines_with("datagrams received")]
        counts = [m for m in counts if m]
        deadline = time.monotonic() + 120
        while True:  # the record is large: read once a few seconds
            recorded, closed = server_counts(match.server.record_file)
            if closed or time.monotonic() > deadline:
                break
            time.sleep(5)
        print(f"soak: {flight / 60:.1f} min of flight, {match.pilot.turn} manoeuvres, "
              f"{match.pilot.destroyed} ships lost; {env_summary()}; work folder {match.work}")

    assert counts and closed, (counts, closed)
    received, dropped = int(counts[0].group(2)), int(counts[0].group(3))
    on_wire, waiting = closed["datagrams_sent"], closed["datagrams_waiting"]
    rss = [s[1] for s in samples]
    threads = [s[2] for s in samples]
    quarter = max(1, len(samples) // 4)
    # The first minute loads the match's textures and sounds: the baseline starts after it.
    settled = [s[1] for s in samples if s[0] >= 60] or rss[len(rss) // 2:]
    first_q, last_q = max(settled[:quarter]), max(rss[-quarter:])
    print(f"RSS: start {rss[0] / 1024:.1f} MiB, end {rss[-1] / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB "
          f"(highest in the first settled quarter {first_q / 1024:.1f} MiB, in the last {last_q / 1024:.1f} MiB)")
    step = max(1, len(samples) // 6)
    print("RSS along the flight: " + ", ".join(f"{t / 60:.0f} min {r / 1024:.0f} MiB" for t, r, _ in samples[::step]))
    print(f"threads: start {threads[0]}, end {threads[-1]}, max {max(threads)}")
    print(f"packets: server recorded {recorded} sent, {on_wire} on the wire, {waiting} never sent; "
          f"client received {received}, dropped unread {dropped}; lost {on_wire - received + dropped}")
    flat_memory = last_q <= max(first_q * 1.10, first_q + 16 * 1024)
    flat_threads = threads[-1] == threads[0]
    no_loss = received == on_wire and dropped == 0 and recorded == on_wire + waiting
    print("verdict: " + ", ".join([
        "memory flat" if flat_memory else "MEMORY GREW",
        "threads flat" if flat_threads else "THREADS CHANGED",
        "no packet lost" if no_loss else "PACKETS LOST"]))
    return 0 if flat_memory and flat_threads and no_loss else 1


if __name__ == "__main__":
    sys.exit(main())
