#!/usr/bin/python3
"""The smoke road of scripts/play: the real client against the lobby service and game server that
scripts/play started, played by keyboard up to the first seconds of flight.

Usage: play_smoke.py --client EXE --source-dir DIR --work DIR --lobby-url URL --ca BUNDLE
Screenshots of each step go to WORK/shots; exits 0 when the ship flew.
"""
import argparse
import json
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from e2e_player import WAIT, Player  # noqa: E402
from game_road import Road  # noqa: E402


def game_records(work):
    path = Path(work) / "game-record.jsonl"
    if not path.exists():
        return []
    out = []
    for line in path.read_text().splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            break
    return out


def wait_sent(work, kind, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        found = [r for r in game_records(work) if r.get("kind") == kind]
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"the game server never received {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--lobby-url", required=True)
    parser.add_argument("--ca", required=True)
    args = parser.parse_args()
    player = Player(args.client, args.source_dir, args.work, "pilot", args.lobby_url, args.ca)
    try:
        road = Road(player, args.work / "shots")
        road.register_and_sign_in("pilot", "smoke-pw-1")
        road.create_and_start("Smoke run")
        since = road.pick_faction()
        road.pick_ship(since=since)
        wait_sent(args.work, "Login", "a Login")
        road.press("5")
        wait_sent(args.work, "SetSpeed", "the speed key's SetSpeed")
        # The first seconds of flight: the ship keeps flying while the match runs on.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if player.client.proc.poll() is not None:
                raise AssertionError("the client ended in flight")
            time.sleep(0.1)
        road.shot("flying")
        status = player.close()
        if status != 0:
            raise AssertionError(f"the client exited with status {status}")
    except AssertionError as e:
        print(f"play --smoke: {str(e).splitlines()[0]} (the client's output: {args.work / 'client.log'})",
              file=sys.stderr)
        player.kill()
        return 1
    finally:
        (args.work / "client.log").write_text(player.output())
    print(f"play --smoke: flew; screenshots in {args.work / 'shots'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
