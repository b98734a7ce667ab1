"""The shell's keys on the real client binary: Ctrl+Q ends it with status 0. The client's
key-input debug lines tell when a key is held."""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "screen"))
from client_run import WAIT, Client, asset_tree  # noqa: E402


def wait_new_line(client, start, text):
    """Index of the first line from `start` on that contains `text`."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and client.proc.poll() is None:
        for i in range(start, len(client.lines)):
            if text in client.lines[i][1]:
                return i
        time.sleep(0.01)
    raise AssertionError(f"no line with '{text}':\n{client.output()}")


def hold(client, key, name):
    start = len(client.lines)
    subprocess.run(["xdotool", "keydown", key], check=True)
    wait_new_line(client, start, f"pressed: [{name}")


def start(exe, source_dir):
    work = Path(tempfile.mkdtemp(prefix="vorna-shell-"))
    client = Client(exe, asset_tree(Path(source_dir), work))
    assert client.find_window() is not None, "no window"
    assert client.wait_for_line("Entered state PreAuthentication") is not None, client.output()
    subprocess.run(["xdotool", "windowfocus", "--sync", str(client.window)], check=False)
    return client


def quit(exe, source_dir):
    client = start(exe, source_dir)
    try:
        hold(client, "ctrl", "ControlLeft")
        subprocess.run(["xdotool", "keydown", "q"], check=True)
        status = client.wait()
        assert status == 0, f"status {status}\n{client.output()}"
    finally:
        subprocess.run(["xdotool", "keyup", "q", "keyup", "ctrl"], check=False)
        client.kill()


if __name__ == "__main__":
    exe, source_dir, case = sys.argv[1:4]
    globals()[case](exe, source_dir)
    print(f"{case}: passed")
