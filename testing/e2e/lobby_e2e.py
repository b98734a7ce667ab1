#!/usr/bin/python3
"""End-to-end tests of the real client against the loopback lobby service, under Xvfb.

Usage (under testing/with-xvfb): lobby_e2e.py --client EXE --source-dir DIR --case CASE

Each case plays what a player does, with keyboard and mouse, and checks three things: the client's
screens (screenshots, where a player would look), its log lines (the states it enters and the
Part-given warnings), and the lobby service's record, which must hold exactly the requests,
headers and bodies the client is meant to send. Every case also runs the client at trace level
and checks that no password and no bearer token reached its output.
"""
import argparse
import json
import re
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "lobby-service"))
from e2e_player import WAIT, Player  # noqa: E402
from lobby_peer import LobbyPeer  # noqa: E402
import screen_shapes as shapes  # noqa: E402

LOBBIES = "/game-client/v1/lobbies"
JSON = [("Content-Type", "application/json")]
SKIP = 77  # ctest's skip status for this script


class Skip(Exception):
    pass


class Run:
    """The case's folder, test CA, lobby services and players; everything ends with the case."""

    def __init__(self, exe, source_dir):
        self.exe, self.source_dir = exe, source_dir
        self.work = Path(tempfile.mkdtemp(prefix="vorna-e2e-"))
        self.certs = self.work / "certs"
        subprocess.run(["/bin/sh", str(HERE.parent / "tls" / "make-certs"), str(self.certs)], check=True)
        self.peers, self.players = [], []
        self.secrets = set()

    def lobby(self, *args):
        peer = LobbyPeer(self.certs, self.work, args, time_limit=600)
        self.peers.append(peer)
        return peer

    def player(self, name, base_url):
        player = Player(self.exe, self.source_dir, self.work, name, base_url, self.certs / "ca.pem")
        self.players.append(player)
        return player

    def end(self):
        for player in self.players:
            player.kill()
        for peer in self.peers:
            peer.stop()

    def check_secrets(self):
        """No password typed and no bearer token issued shows in any client's output."""
        for peer in self.peers:
            for record in peer.records():
                for name, value in record["headers"]:
                    if name.lower() == "authorization" and value.startswith("Bearer "):
                        self.secrets.add(value[len("Bearer "):])
        for player in self.players:
            out = player.output()
            for secret in self.secrets:
                assert secret not in out, f"{player.name}'s output shows a secret"


# --- what the record must hold ---

def request(method, path, headers=(), body=""):
    return {"method": method, "path": path, "headers": list(headers), "body": body}


def bearer(token):
    return [("Authorization", "Bearer " + token)]


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def settings_body(mode="playground", teams=2, minutes=30, rank=False, per_team=1):
    return compact({"mode": mode, "teams": teams, "min_players_per_team": per_team,
                    "starbase_build_minutes": minutes, "rank_restricted": rank})


def as_sent(record):
    """A record as the client composed it: the transport's own headers (Host, and Content-Length
    with the body's length) are checked here and left out."""
    body = record.get("body")
    assert body is not None, f"a body that is not UTF-8: {record}"
    headers = []
    for name, value in record["headers"]:
        if name == "Host":
            continue
        if name == "Content-Length":
            assert int(value) == len(body.encode()), record
            continue
        headers.append((name, value))
    return {"method": record["method"], "path": record["path"], "headers": headers, "body": body}


def check_record(records, expected):
    """`expected` is a list of (request, repeat): repeat "1" exactly once, "+" once or more,
    "*" any number of times, in order; the record must hold these requests and no others."""
    sent = [as_sent(r) for r in records]
    i = 0
    for want, repeat in expected:
        count = 0
        while i < len(sent) and sent[i] == want and (repeat != "1" or count == 0):
            i += 1
            count += 1
        if (repeat in "1+" and count == 0):
            raise AssertionError(f"request {len(records[:i]) + 1} is not the one expected:\n"
                                 f"  expected {want}\n  got      {sent[i] if i < len(sent) else 'nothing'}\n"
                                 + "\n".join(str(s) for s in sent))
    if i != len(sent):
        raise AssertionError("requests the client should not have sent:\n"
                             + "\n".join(str(s) for s in sent[i:]) + "\nall:\n" + "\n".join(str(s) for s in sent))


def wait_records(peer, predicate, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        records = peer.records()
        if predicate(records):
            return records
        if time.monotonic() >= deadline:
            raise AssertionError(f"the lobby service never received {what}:\n"
                                 + "\n".join(str(as_sent(r)) for r in records))
        time.sleep(0.05)


def received(peer, method, path_pattern, count=1):
    pattern = re.compile(path_pattern)
    return wait_records(peer, lambda rs: sum(1 for r in rs if r["method"] == method
                                             and pattern.fullmatch(r["path"])) >= count,
                        f"{count} x {method} {path_pattern}")


def settled(peer, lobby_id, count):
    """Waits for the `count`-th settings request and then for a poll after it: the poll waits
    while a settings request is open, so the client has handled the answer by then."""
    records = received(peer, "PUT", f"{LOBBIES}/{lobby_id}/settings", count)
    put = [r for r in records if r["method"] == "PUT"][count - 1]["seq"]
    received(peer, "GET", f"{LOBBIES}/{lobby_id}")
    wait_records(peer, lambda rs: any(r["seq"] > put and r["method"] == "GET" for r in rs),
                 "a poll after the settings request")


def token_of(peer, name, password):
    """A fresh token for a user, for the test's own look at the service."""
    return peer.json("POST", "/oidc/v1/authorize", {"username": name, "password": password})["token"]


# --- what the screen must show ---

def notification(player, image, error, text):
    """Whether a box of the notification stack (top right, 20 % of the window wide, borders in
    the error colour) shows `text`, in the error colour or in the text colour."""
    h, w = image.shape[:2]
    theme = player.theme
    left, right = round(w * 0.75), round(w * 0.95) - 1
    edge = shapes.partly(image, theme.background_color, theme.error_color)
    rows = edge[:, left - 2:left + 3].any(axis=1) & edge[:, right - 2:right + 3].any(axis=1)
    colour = theme.error_color if error else theme.text_color
    for top, bottom in shapes.runs(rows):
        if bottom - top < 2:
            continue
        # The straight part of the borders, widened by the rounded corners; inside the padding.
        region = shapes.Box(left + 3, max(0, top - 14), right - 3, min(h - 1, bottom + 14))
        if shapes.shows_text(image, colour, region, player.font(18), text, max_width=w * 0.2 - 26):
            return True
    return False


def wait_notification(player, error, text):
    return player.wait_screen(lambda im: notification(player, im, error, text),
                              f"the notification \"{text}\"")


def row_shows(player, image, box, text):
    """Whether a button (found by its borders) shows `text` in the content's 20 px style."""
    region = shapes.Box(box.left + 2, max(0, box.top - 20), box.right - 2, box.bottom + 20)
    return shapes.shows_text(image, player.theme.text_color, region, player.font(20), text,
                             max_width=box.width - 2)


def column_shows(player, image, left, right, texts):
    """Whether the lines of text between `left` and `right` (fractions of the window's width),
    below the top corner's buttons, include `texts` in this order."""
    h, w = image.shape[:2]
    region = shapes.Box(round(w * left) + 2, 60, round(w * right) - 2, h - 1)
    lines = shapes.text_lines(image, player.theme.text_color, region)
    font = player.font(20)
    i = 0
    for line in lines:
        if i < len(texts) and shapes.shows_text(image, player.theme.text_color,
                                                shapes.Box(region.left, line.top, region.right, line.bottom),
                                                font, texts[i]):
            i += 1
    return i == len(texts)


def lobby_rows(player, image):
    """The lobby list's rows: the bordered buttons below the top corner's, but "New Lobby"."""
    return [b for b in widgets(player, image) if b.top > 60 and not row_shows(player, image, b, "New Lobby")]


def widgets(player, image):
    return shapes.buttons(image, player.theme.background_color, player.theme.button_border_color,
                          player.theme.text_color)


# --- what a player does ---

def focus_spot(player, image):
    """Where the focus colour shows (the focused element's border), or None."""
    ys, xs = shapes.near(image, player.theme.focus_color, 12).nonzero()
    return None if len(xs) < 10 else (int(xs.mean()), int(ys.mean()))


KEY_NAMES = {"Tab": "Tab", "Return": "Enter", " ": "Space", "-": "Minus", "_": "Minus"}


def key_name(key):
    if key in KEY_NAMES:
        return KEY_NAMES[key]
    return ("Digit" if key.isdigit() else "Key") + key.upper()


def seen_key(player, since, key):
    """Whether the client's key-input line shows `key` pressed after `since`."""
    pattern = re.compile(r"just_pressed: \[[^\]]*\b" + key_name(key) + r"\b")
    return any(pattern.search(line) for line in player.lines_with("just_pressed", since))


def tab(player, count=1):
    """Tab, each time waiting until the client has seen it (its key-input line) or the focus has
    moved on the screen (keys typed in a secret field are kept out of the log): keys typed faster
    than the client's frames could otherwise land in one frame."""
    for _ in range(count):
        before = focus_spot(player, player.screenshot())
        since = player.mark()
        player.key("Tab")
        player.wait_screen(lambda im: seen_key(player, since, "Tab") or focus_spot(player, im) not in (None, before),
                           "the focus moving on")


def press(player, key):
    """One key, then a wait until the client's key-input line shows it (not for secret fields)."""
    since = player.mark()
    if len(key) == 1:
        player.type(key)
    else:
        player.key(key)
    deadline = time.monotonic() + WAIT
    while not seen_key(player, since, key):
        if time.monotonic() > deadline:
            player.fail(f"the client never saw the key {key}")
        time.sleep(0.02)


def fields(player, image):
    """The text regions of the edit fields, top to bottom (the focused one underlined in the
    focus colour, the others in the border colour)."""
    theme = player.theme
    lines = shapes.underlines(image, theme.background_color, theme.button_border_color) + \
        shapes.underlines(image, theme.background_color, theme.focus_color)
    return [shapes.Box(line.left, max(0, line.top - 34), line.right, line.top - 2)
            for line in sorted(lines, key=lambda b: b.top)]


def ink_width(player, image, region):
    box = shapes.text_box(image, player.theme.text_color, region)
    return 0 if box is None else box.width


def type_text(player, text, field_index):
    """Types into the focused field one character at a time, each after the last one shows (or,
    for a field that is not a secret, after the client's key-input line shows it)."""
    for ch in text:
        image = player.screenshot()
        regions = fields(player, image)
        region = regions[field_index] if field_index < len(regions) else None
        before = ink_width(player, image, region) if region else 0
        since = player.mark()
        player.type(ch)
        player.wait_screen(lambda im: seen_key(player, since, ch) or
                           (region is not None and ink_width(player, im, region) > before),
                           f"'{ch}' in the field")


def open_sign_in(player):
    since = player.mark()
    player.wait_state("PreAuthentication")
    tab(player)                          # "Sign in" has focus order 1
    player.key("Return")
    player.wait_state("SignInCredentials", since)


def type_credentials(player, name, password, repeat=False):
    tab(player)
    type_text(player, name, 0)
    tab(player)
    type_text(player, password, 1)
    if repeat:
        tab(player)
        type_text(player, password, 2)


def shows_stars(player, image, field_index, count):
    """Whether the n-th edit field from the top shows `count` stars and nothing else."""
    regions = fields(player, image)
    if len(regions) <= field_index:
        return False
    # Field texts are in the pack's first font, like every text of these screens.
    return shapes.shows_text(image, player.theme.text_color, regions[field_index], player.font(20), "*" * count)


def sign_in(player, name, password, check_stars=False):
    open_sign_in(player)
    type_credentials(player, name, password)
    if check_stars:
        player.wait_screen(lambda im: shows_stars(player, im, 1, len(password)),
                           f"{len(password)} stars in the password field")
    since = player.mark()
    player.key("Return")                 # Enter in a field activates the default "Login" button
    player.wait_state("AwaitSignIn", since)
    return since


def register(player, name, password):
    since = player.mark()
    player.wait_state("PreAuthentication")
    tab(player, 2)                       # "Register" has focus order 2
    player.key("Return")
    player.wait_state("RegisterCredentials", since)
    type_credentials(player, name, password, repeat=True)
    player.wait_screen(lambda im: shows_stars(player, im, 1, len(password))
                       and shows_stars(player, im, 2, len(password)),
                       "the two password fields masked")
    since = player.mark()
    player.key("Return")
    player.wait_state("AwaitRegister", since)
    return since


def create_lobby(player, name):
    """From the lobby list: "New Lobby", the name, "Create"; returns in the lobby."""
    since = player.mark()
    tab(player)                          # "New Lobby" has focus order 1
    player.key("Return")
    player.wait_state("CreateLobby", since)
    tab(player)
    type_text(player, name, 0)
    tab(player)                          # "Create" has focus order 2
    player.key("Return")
    player.wait_state("InLobby", since)


# --- cases ---

def case_register_and_sign_in(run):
    peer = run.lobby("--user", "bob:bobs-pw")
    peer.control("POST", "/lobbies", {"owner": "bob", "name": "Bobs place"}, expect=201)
    ann = run.player("ann", peer.base_url)
    password = "pa ss-1"
    run.secrets |= {password, "bobs-pw"}
    since = register(ann, "ann", password)
    ann.wait_line("Registration successful", since)
    ann.wait_state("PreAuthentication", since)
    wait_notification(ann, False, "Register successful")

    since = sign_in(ann, "ann", password, check_stars=True)
    ann.wait_state("ShowLobbies", since)
    # The list shows the one lobby as a row, besides "New Lobby".
    ann.wait_screen(lambda im: len(lobby_rows(ann, im)) == 1, "the lobby list with one row")
    records = received(peer, "GET", LOBBIES)
    token = next(v[len("Bearer "):] for n, v in records[-1]["headers"] if n == "Authorization")
    body = compact({"username": "ann", "password": password})
    check_record(peer.records(), [
        (request("POST", "/oidc/v1/register", JSON, body), "1"),
        (request("POST", "/oidc/v1/authorize", JSON, body), "1"),
        (request("GET", LOBBIES, bearer(token)), "+"),
    ])
    assert ann.close() == 0


def case_lobby_rows(run):
    """Each row tells the lobby's name, players, lock, activity and ownership."""
    peer = run.lobby("--user", "bob:bobs-pw", "--user", "ann:anns-pw")
    run.secrets |= {"bobs-pw", "anns-pw"}
    peer.control("POST", "/lobbies", {"owner": "bob", "name": "Bobs place", "players": ["ann"]}, expect=201)
    _, locked = peer.control("POST", "/lobbies", {"owner": "ann", "name": "Mine", "password": "pw"}, expect=201)
    ann = run.player("ann", peer.base_url)
    since = sign_in(ann, "ann", "anns-pw")
    ann.wait_state("ShowLobbies", since)
    texts = ["Bobs place (2 players, open)", "Mine (1 players, locked, yours)"]
    def shows_rows(image):
        rows = lobby_rows(ann, image)
        return len(rows) == 2 and all(row_shows(ann, image, r, t) for r, t in zip(rows, texts))
    ann.wait_screen(shows_rows, " and ".join(f'the row "{t}"' for t in texts))
    del locked
    assert ann.close() == 0


def case_nothing_before_sign_in(run):
    peer = run.lobby()
    ann = run.player("ann", peer.base_url)
    ann.wait_state("PreAuthentication")
    # Back and forth between the first screens sends nothing.
    tab(ann)
    ann.key("Return")
    ann.wait_state("SignInCredentials")
    assert peer.records() == []
    assert ann.close() == 0


# The failure roads of signing in and registering, each ending in PreAuthentication with an
# error notification: (rules for the service, or None for a service that is down; register
# instead of sign in; the password typed, None for an unknown user; the log line; the notification).
USER = ("ann", "right-pw")
BAD_TOKEN = "Login failure, invalid response"
TRANSPORT = "Invalid response"
SIGN_IN_FAILURES = {
    "sign_in_wrong_password": ([], False, "wrong-pw", "Invalid credentials",
                               "Login failure, invalid credentials"),
    "sign_in_unknown_user": ([], False, None, "Invalid user", "Login failure, please register first"),
    "register_name_taken": ([], True, "other-pw",
                            "Failed to receive successful registration response: 409 Conflict",
                            "Register failure, invalid response"),
    "token_member_twice": ([{"path": "/oidc/v1/authorize", "status": 200,
                             "body": '{"token":"t1","token":"t2","user_id":"%s"}' % ("0" * 32)}],
                           False, USER[1], "Failed to parse token response: ", BAD_TOKEN),
    "token_without_user_id": ([{"path": "/oidc/v1/authorize", "status": 200, "json": {"token": "t1"}}],
                              False, USER[1], "Failed to parse token response: ", BAD_TOKEN),
    "token_with_trailing_text": ([{"path": "/oidc/v1/authorize", "status": 200,
                                   "body": '{"token":"t1","user_id":"%s"} x' % ("0" * 32)}],
                                 False, USER[1], "Failed to parse token response: ", BAD_TOKEN),
    "sign_in_answer_cut": ([{"path": "/oidc/v1/authorize", "truncate": 12}], False, USER[1],
                           "HTTP response error: ", TRANSPORT),
    "sign_in_connection_closed": ([{"path": "/oidc/v1/authorize", "close": True}], False, USER[1],
                                  "HTTP response error: ", TRANSPORT),
    "sign_in_silent": ([{"path": "/oidc/v1/authorize", "silent": True}], False, USER[1],
                       "HTTP response error: ", TRANSPORT),
    "sign_in_service_down": (None, False, USER[1], "HTTP response error: ", TRANSPORT),
}


def sign_in_failure(run, case):
    rules, registering, password, log, shown = SIGN_IN_FAILURES[case]
    peer = run.lobby("--user", ":".join(USER))
    run.secrets |= {USER[1], "other-pw", "wrong-pw"}
    base_url = peer.base_url
    if rules is None:
        # A port on which nothing listens: the socket is bound but never listens.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        base_url = f"https://127.0.0.1:{closed.getsockname()[1]}"
    else:
        peer.control("POST", "/script", rules, expect=200)
    ann = run.player("ann", base_url)
    name = "bob" if password is None else USER[0]
    if registering:
        since = register(ann, name, password)
    else:
        since = sign_in(ann, name, password or "any-pw")
    ann.wait_line(log, since, timeout=WAIT + 30)   # the silent service takes the 30 s request timeout
    ann.wait_state("PreAuthentication", since)
    wait_notification(ann, True, shown)
    assert ann.state_after(since) == "PreAuthentication"
    if rules is not None:
        path = "/oidc/v1/register" if registering else "/oidc/v1/authorize"
        check_record(peer.records(), [
            (request("POST", path, JSON, compact({"username": name, "password": password or "any-pw"})), "1")])
    assert ann.close() == 0


def enter_lobby_as_owner(run, peer, name="owner", password="owner-pw", lobby="Arena-1"):
    player = run.player(name, peer.base_url)
    run.secrets.add(password)
    since = sign_in(player, name, password)
    player.wait_state("ShowLobbies", since)
    create_lobby(player, lobby)
    lobby_id = peer.state()["lobbies"][-1]["lobby_id"]
    return player, lobby_id


def case_lobby_closed_while_polled(run):
    peer = run.lobby("--user", "owner:owner-pw")
    owner, lobby_id = enter_lobby_as_owner(run, peer)
    received(peer, "GET", f"{LOBBIES}/{lobby_id}")
    since = owner.mark()
    peer.control("DELETE", f"/lobbies/{lobby_id}", expect=204)
    owner.wait_line("Lobby no longer exists", since)
    owner.wait_state("ShowLobbies", since)
    wait_notification(owner, True, "Lobby was closed")
    assert owner.close() == 0


def case_start_refused(run):
    peer = run.lobby("--user", "owner:owner-pw")
    peer.control("POST", "/script", {"method": "POST", "path": LOBBIES + "/*/start", "status": 403}, expect=200)
    owner, lobby_id = enter_lobby_as_owner(run, peer)
    since = owner.mark()
    tab(owner)                           # "Start" has focus order 1
    owner.key("Return")
    owner.wait_state("AwaitStartLobby", since)
    owner.wait_line("Not lobby owner", since)
    owner.wait_state("InLobby", since)
    wait_notification(owner, True, "Only the lobby owner can start the game")
    assert owner.close() == 0


def case_create_settings_start(run):
    game = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    game.bind(("127.0.0.1", 0))
    game_port = game.getsockname()[1]
    peer = run.lobby("--user", "owner:owner-pw", "--game-server", f"127.0.0.1:{game_port}",
                     "--game-token", "game-token-1")
    owner, lobby_id = enter_lobby_as_owner(run, peer)
    token = next(v[len("Bearer "):] for n, v in peer.records()[-1]["headers"] if n == "Authorization")
    theme = owner.theme

    def lobby_widgets(image):
        return [b for b in widgets(owner, image) if b.top > 60]

    # The owner's view: mode button, the two team choices, the switch, the Start button.
    image = owner.wait_screen(lambda im: len(lobby_widgets(im)) >= 4, "the owner's in-lobby controls")
    boxes = lobby_widgets(image)
    start_button = max(boxes, key=lambda b: b.top)
    mode_button = boxes[0]
    owner.click(mode_button.centre)
    dark = tuple(int(c * 0.3) for c in theme.background_color)
    image = owner.wait_screen(lambda im: shapes.share(im, dark, shapes.Box(0, 0, 200, 200), 6) > 0.5,
                              "the mode dialog over a darkened screen")
    # The two choices fill the panel's width; the panel's own rounded edges are not buttons.
    choices = [b for b in widgets(owner, image) if b.width > 200 and b.bottom - b.top >= 5]
    owner.click(choices[-1].centre)      # "Tournament", below "Playground"
    settled(peer, lobby_id, 1)
    image = owner.wait_screen(lambda im: shapes.share(im, dark, shapes.Box(0, 0, 200, 200), 6) < 0.1,
                              "the mode dialog closed")

    # "4" is the right one of the two choices that share a row.
    boxes = lobby_widgets(image)
    pairs = [(a, b) for a in boxes for b in boxes if a.top == b.top and a.right < b.left and a.width == b.width]
    two, four = pairs[0]
    owner.click(four.centre)
    settled(peer, lobby_id, 2)

    # The slider's knob, dragged past the left end: 0 minutes.
    image = owner.wait_screen(lambda im: shapes.near(im, theme.neutral_color, 6).sum() > 50,
                              "the starbase minutes slider")
    ys, xs = shapes.near(image, theme.neutral_color, 6).nonzero()
    knob_x, knob_y = int(xs.min()) - 12, int(ys.mean())
    # Well past the slider's left end, but inside the window, where the client still sees the pointer.
    owner.drag((knob_x, knob_y), (max(5, knob_x - 250), knob_y))
    settled(peer, lobby_id, 3)

    since = owner.mark()
    tab(owner)                           # "Start" has focus order 1
    owner.key("Return")
    owner.wait_state("ConnectGameServer", since)
    game.settimeout(WAIT)
    datagram, _ = game.recvfrom(65536)
    assert datagram[0] & 0xC0 == 0xC0, "the first datagram is not a QUIC long-header packet"

    polls = (request("GET", f"{LOBBIES}/{lobby_id}", bearer(token)), "*")
    lists = (request("GET", LOBBIES, bearer(token)), "*")
    check_record(peer.records(), [
        (request("POST", "/oidc/v1/authorize", JSON, compact({"username": "owner", "password": "owner-pw"})), "1"),
        (request("GET", LOBBIES, bearer(token)), "+"),
        (request("POST", LOBBIES, bearer(token) + JSON, compact({"name": "Arena-1"})), "1"),
        polls,
        (request("PUT", f"{LOBBIES}/{lobby_id}/settings", bearer(token) + JSON,
                 settings_body(mode="tournament")), "1"),
        polls,
        (request("PUT", f"{LOBBIES}/{lobby_id}/settings", bearer(token) + JSON,
                 settings_body(mode="tournament", teams=4)), "1"),
        polls,
        (request("PUT", f"{LOBBIES}/{lobby_id}/settings", bearer(token) + JSON,
                 settings_body(mode="tournament", teams=4, minutes=0)), "1"),
        polls,
        (request("POST", f"{LOBBIES}/{lobby_id}/start", bearer(token)), "1"),
        (request("GET", f"{LOBBIES}/{lobby_id}", bearer(token)), "+"),
        lists,
    ])
    del start_button, two
    game.close()
    owner.kill()


def case_join_with_password(run):
    peer = run.lobby("--user", "owner:owner-pw", "--user", "guest:guest-pw")
    owner, lobby_id = enter_lobby_as_owner(run, peer, lobby="Locked")
    peer.control("PUT", f"/lobbies/{lobby_id}/password", {"password": "sesame"}, expect=204)
    run.secrets |= {"sesame", "guest-pw"}
    guest = run.player("guest", peer.base_url)
    guest.move_window(0, 0)
    since = sign_in(guest, "guest", "guest-pw")
    guest.wait_state("ShowLobbies", since)

    def rows(image):
        return lobby_rows(guest, image)

    image = guest.wait_screen(lambda im: len(rows(im)) == 1, "the one lobby row")
    since = guest.mark()
    guest.click(rows(image)[0].centre)
    guest.wait_state("JoinLobbyPassword", since)
    tab(guest)
    type_text(guest, "sesame", 0)
    tab(guest)                           # "Join" has focus order 2
    guest.key("Return")
    guest.wait_state("InLobby", since)
    wait_notification(guest, False, "Joined lobby")

    guest_id = next(u["user_id"] for u in peer.state()["users"] if u["username"] == "guest")
    owner_token = token_of(peer, "owner", "owner-pw")
    players = lambda: [p["username"] for p in peer.json("GET", f"{LOBBIES}/{lobby_id}", token=owner_token)["players"]]
    assert players() == ["owner", "guest"]
    # The players column (the right one of the two 35 % columns) lists both, the owner marked.
    guest.wait_screen(lambda im: column_shows(guest, im, 0.5, 0.85, ["Players (2)", "owner (owner)", "guest"]),
                      'the players "owner (owner)" and "guest"')
    # The member sees both players, and no "Start" button: only "Leave" is a bordered button
    # besides the team choices, which are inert.
    records = received(peer, "GET", f"{LOBBIES}/{lobby_id}", count=2)
    since = guest.mark()
    tab(guest)                           # a member's only focusable control is "Leave"
    guest.key("Return")
    guest.wait_state("ShowLobbies", since)
    assert players() == ["owner"]
    records = [r for r in peer.records() if r["method"] in ("POST", "DELETE") and "/players" in r["path"]]
    guest_token = next(v[len("Bearer "):] for n, v in records[0]["headers"] if n == "Authorization")
    assert [as_sent(r) for r in records] == [
        request("POST", f"{LOBBIES}/{lobby_id}/players", bearer(guest_token) + JSON, compact({"password": "sesame"})),
        request("DELETE", f"{LOBBIES}/{lobby_id}/players/{guest_id}", bearer(guest_token)),
    ]
    assert guest.close() == 0
    assert owner.close() == 0


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
CASES.update({name: (lambda run, name=name: sign_in_failure(run, name)) for name in SIGN_IN_FAILURES})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--pending", help="report the case as skipped, for this reason")
    args = parser.parse_args()
    if args.pending:
        print(f"{args.case}: skipped: {args.pending}")
        return SKIP
    run = Run(args.client, args.source_dir)
    try:
        CASES[args.case](run)
        run.check_secrets()
    except Skip as e:
        print(f"{args.case}: skipped: {e}")
        return SKIP
    finally:
        run.end()
    print(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
