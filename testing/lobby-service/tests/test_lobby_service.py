"""The loopback lobby service itself: its API, its scripting, its record and its lifetime."""
import http.client
import json
import socket
import ssl
import subprocess
import sys
import time
import uuid

import pytest

from conftest import SERVICE, WAIT, wait_for_exit

LOBBIES = "/game-client/v1/lobbies"


# --- registration and sign-in ---

@pytest.mark.parametrize("body, status", [
    ('{"username":"ann","password":"pw"}', 201),
    ('{"password":"pw","username":"ann","extra":1}', 201),
    ('{"username":"ann","password":"pw"} ', 201),
    ('{"username":"ann","password":"pw"}x', 400),
    ('{"username":"ann","username":"bob","password":"pw"}', 400),
    ('{"username":"ann"}', 400),
    ('{"username":"ann","password":7}', 400),
    ('["ann","pw"]', 400),
    ('not json', 400),
    (b'{"username":"\xff","password":"pw"}', 400),
    ('{"username":"","password":"pw"}', 400),
    ('{"username":"an n","password":"pw"}', 400),
    ('{"username":"ann","password":""}', 400),
    ('{"username":"abcdefghijklmnopqrstu","password":"pw"}', 400),
])
def test_registration_bodies(service, body, status):
    got, data = service.request("POST", "/oidc/v1/register", body)
    assert got == status, data
    if status == 201:
        uuid.UUID(json.loads(data)["user_id"])


def test_sign_in_answers(service):
    service.json("POST", "/oidc/v1/register", {"username": "ann", "password": "pw"}, expect=201)
    cases = [
        ({"username": "ann", "password": "pw"}, 200),
        ({"username": "ann", "password": "wrong"}, 401),
        ({"username": "bob", "password": "pw"}, 404),
        ({"username": "ann"}, 400),
    ]
    for body, status in cases:
        got, data = service.request("POST", "/oidc/v1/authorize", body)
        assert got == status, (body, data)
    again, _ = service.request("POST", "/oidc/v1/register", {"username": "ann", "password": "x"})
    assert again == 409
    first = service.json("POST", "/oidc/v1/authorize", {"username": "ann", "password": "pw"})
    second = service.json("POST", "/oidc/v1/authorize", {"username": "ann", "password": "pw"})
    assert set(first) == {"token", "user_id"}
    assert first["user_id"] == second["user_id"] and first["token"] != second["token"]
    # Both tokens stay valid.
    for answer in (first, second):
        assert service.json("GET", LOBBIES, token=answer["token"]) == []


def test_users_from_the_command_line(start):
    service = start("--user", "ann:pw:with:colons")
    service.json("POST", "/oidc/v1/authorize", {"username": "ann", "password": "pw:with:colons"})


@pytest.mark.parametrize("method, path", [
    ("GET", LOBBIES),
    ("POST", LOBBIES),
    ("GET", LOBBIES + "/{id}"),
    ("POST", LOBBIES + "/{id}/players"),
    ("DELETE", LOBBIES + "/{id}/players/{user}"),
    ("POST", LOBBIES + "/{id}/start"),
    ("PUT", LOBBIES + "/{id}/settings"),
])
def test_lobby_routes_need_a_bearer_token(service, method, path):
    token, user = service.sign_in("ann")
    lobby = service.json("POST", LOBBIES, {"name": "L"}, token, expect=201)
    path = path.format(id=lobby["lobby_id"], user=user)
    for authorization in (None, "Bearer", "Bearer nonsense", "bearer " + token, "Basic " + token,
                          "Bearer  " + token):
        headers = {} if authorization is None else {"Authorization": authorization}
        status, _ = service.request(method, path, "{}", headers=headers)
        assert status == 401, authorization
    # The lobby was not touched by any refused request.
    assert service.json("GET", LOBBIES + "/" + lobby["lobby_id"], token=token)["players"] == \
        [{"user_id": user, "username": "ann"}]


# --- lobbies ---

def test_a_match_from_creation_to_game_server(start):
    service = start("--game-server", "127.0.0.1:4433", "--game-token", "tok-1")
    owner, owner_id = service.sign_in("owner")
    guest, guest_id = service.sign_in("guest")

    created = service.json("POST", LOBBIES, {"name": " Arena ", "password": "sesame"}, owner, expect=201)
    lobby_id = created["lobby_id"]
    assert created == {
        "lobby_id": lobby_id, "name": " Arena ", "owner_id": owner_id,
        "players": [{"user_id": owner_id, "username": "owner"}], "game_server": None,
        "has_password": True, "is_active": False, "waiting_for_game_server": False,
        "settings": {"mode": "playground", "teams": 2, "min_players_per_team": 1,
                     "starbase_build_minutes": 30, "rank_restricted": False}}
    assert service.json("GET", LOBBIES, token=guest) == [created]

    path = LOBBIES + "/" + lobby_id
    for body, status in (({}, 403), ({"password": "wrong"}, 403), ({"password": "sesame"}, 200),
                         ({"password": "sesame"}, 200)):
        got, _ = service.request("POST", path + "/players", body, guest)
        assert got == status, body
    poll = service.json("GET", path, token=guest)
    assert "has_password" not in poll and "is_active" not in poll
    assert poll["players"] == [{"user_id": owner_id, "username": "owner"},
                               {"user_id": guest_id, "username": "guest"}]

    settings = {"mode": "tournament", "teams": 4, "min_players_per_team": 1,
                "starbase_build_minutes": 45, "rank_restricted": True}
    assert service.request("PUT", path + "/settings", settings, guest)[0] == 403
    assert service.request("PUT", path + "/settings", settings, owner)[0] == 204
    assert service.json("GET", path, token=guest)["settings"] == settings

    assert service.request("POST", path + "/start", "", guest)[0] == 403
    assert service.request("POST", path + "/start", "", owner)[0] == 202
    after = service.json("GET", path, token=owner)
    assert after["game_server"] == {"host": "127.0.0.1", "port": 4433, "game_token": "tok-1"}
    assert after["waiting_for_game_server"] is False
    assert service.json("GET", LOBBIES, token=owner)[0]["is_active"] is True
    assert service.request("POST", path + "/start", "", owner)[0] == 409
    assert service.request("PUT", path + "/settings", settings, owner)[0] == 409


def test_a_started_lobby_waits_until_a_game_server_is_assigned(service):
    owner, _ = service.sign_in("owner")
    lobby = service.json("POST", LOBBIES, {"name": "L"}, owner, expect=201)
    path = LOBBIES + "/" + lobby["lobby_id"]
    assert service.request("POST", path + "/start", "", owner)[0] == 202
    waiting = service.json("GET", path, token=owner)
    assert waiting["waiting_for_game_server"] is True and waiting["game_server"] is None
    service.control("POST", f"/lobbies/{lobby['lobby_id']}/game-server",
                    {"host": "::1", "port": 5000, "game_token": "g"}, expect=204)
    assigned = service.json("GET", path, token=owner)
    assert assigned["game_server"] == {"host": "::1", "port": 5000, "game_token": "g"}
    assert assigned["waiting_for_game_server"] is False


def test_assignment_set_by_the_control_endpoint_applies_to_started_lobbies(service):
    owner, _ = service.sign_in("owner")
    lobby = service.json("POST", LOBBIES, {"name": "L"}, owner, expect=201)
    path = LOBBIES + "/" + lobby["lobby_id"]
    service.request("POST", path + "/start", "", owner)
    service.control("PUT", "/game-server", {"host": "127.0.0.1", "port": 7, "game_token": "t"}, expect=204)
    assert service.json("GET", path, token=owner)["game_server"]["port"] == 7


@pytest.mark.parametrize("body", [
    "",
    "{}",
    '{"mode":"Playground","teams":2,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}',
    '{"mode":"playground","teams":256,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}',
    '{"mode":"playground","teams":-1,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}',
    '{"mode":"playground","teams":2.0,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}',
    '{"mode":"playground","teams":true,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}',
    '{"mode":"playground","teams":2,"min_players_per_team":1,"starbase_build_minutes":65536,"rank_restricted":false}',
    '{"mode":"playground","teams":2,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":0}',
    '{"mode":"playground","teams":2,"teams":4,"min_players_per_team":1,"starbase_build_minutes":30,"rank_restricted":false}',
])
def test_malformed_settings_are_refused_and_change_nothing(service, body):
    owner, _ = service.sign_in("owner")
    lobby = service.json("POST", LOBBIES, {"name": "L"}, owner, expect=201)
    path = LOBBIES + "/" + lobby["lobby_id"]
    assert service.request("PUT", path + "/settings", body, owner)[0] == 400
    assert service.json("GET", path, token=owner)["settings"] == lobby["settings"]


@pytest.mark.parametrize("body", ['{"name":""}', '{"name":"   "}', '{}', '{"name":3}',
                                  '{"name":"a","password":null}', '[]'])
def test_malformed_create_bodies_are_refused(service, body):
    owner, _ = service.sign_in("owner")
    assert service.request("POST", LOBBIES, body, owner)[0] == 400
    assert service.json("GET", LOBBIES, token=owner) == []


def test_leaving(service):
    owner, owner_id = service.sign_in("owner")
    guest, guest_id = service.sign_in("guest")
    other, other_id = service.sign_in("other")
    lobby_id = service.json("POST", LOBBIES, {"name": "L"}, owner, expect=201)["lobby_id"]
    path = LOBBIES + "/" + lobby_id
    service.request("POST", path + "/players", {}, guest)
    cases = [
        (other, guest_id, 403),              # a non-member removes a member
        (guest, other_id, 403),              # a member removes someone else
        (other, other_id, 404),              # not in the lobby
        (guest, "not-a-uuid", 404),
        (guest, guest_id.upper(), 204),      # the id in any form names the same user
        (guest, guest_id, 404),              # already gone
    ]
    for token, user, status in cases:
        assert service.request("DELETE", f"{path}/players/{user}", token=token)[0] == status, user
    assert [p["username"] for p in service.json("GET", path, token=owner)["players"]] == ["owner"]
    assert service.request("DELETE", f"{path}/players/{owner_id}", token=owner)[0] == 204
    assert service.request("GET", path, token=owner)[0] == 404
    assert service.json("GET", LOBBIES, token=owner) == []


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/", 404),
    ("GET", "/oidc/v1/authorize", 405),
    ("GET", "/game-client/v1/other", 404),
    ("DELETE", LOBBIES, 405),
    ("POST", LOBBIES + "/{id}", 405),
    ("GET", LOBBIES + "/{id}/start", 405),
    ("GET", LOBBIES + "/{id}/unknown", 404),
    ("GET", LOBBIES + "/" + str(uuid.uuid4()), 404),
    ("GET", LOBBIES + "/nonsense", 404),
    ("GET", LOBBIES + "/{upper}", 200),
    ("GET", LOBBIES + "/{plain}", 200),
    ("GET", LOBBIES + "/{id}?x=1", 200),
])
def test_routes(service, method, path, status):
    owner, _ = service.sign_in("owner")
    lobby_id = service.json("POST", LOBBIES, {"name": "L"}, owner, expect=201)["lobby_id"]
    path = path.format(id=lobby_id, upper=lobby_id.upper(), plain=lobby_id.replace("-", ""))
    assert service.request(method, path, token=owner)[0] == status


# --- scripting ---

def test_scripted_answers_replace_the_services_own(service):
    token, _ = service.sign_in("ann")
    service.control("POST", "/script", [
        {"method": "GET", "path": LOBBIES, "skip": 1, "times": 2, "status": 503, "body": "busy"},
        {"path": "/game-client/v1/lobbies/*", "json": {"lobby_id": 1}, "headers": {"X-Test": "y"}},
    ], expect=200)
    answers = [service.request("GET", LOBBIES, token=token) for _ in range(4)]
    assert answers == [(200, b"[]"), (503, b"busy"), (503, b"busy"), (200, b"[]")]
    assert service.request("GET", LOBBIES + "/x/y") == (200, b'{"lobby_id":1}')
    assert service.request("POST", LOBBIES, "{}", token)[0] == 400  # other paths untouched
    assert [r["rule"] for r in service.records()[-6:]] == [None, 1, 1, None, 2, None]
    service.control("DELETE", "/script", expect=204)
    assert service.request("GET", LOBBIES + "/x/y")[0] == 401


def test_a_status_rule_skips_the_services_own_handling(service):
    token, _ = service.sign_in("ann")
    service.control("POST", "/script", {"method": "POST", "path": LOBBIES, "status": 500}, expect=200)
    assert service.request("POST", LOBBIES, {"name": "L"}, token) == (500, b"")
    service.control("DELETE", "/script", expect=204)
    assert service.json("GET", LOBBIES, token=token) == []


def test_a_closed_connection_gives_no_answer(service):
    service.control("POST", "/script", {"path": "/oidc/*", "close": True, "times": 1}, expect=200)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
        service.request("POST", "/oidc/v1/register", {"username": "ann", "password": "pw"})
    # Nothing was registered, and the next request is answered again.
    assert service.request("POST", "/oidc/v1/authorize", {"username": "ann", "password": "pw"})[0] == 404


def test_a_truncated_answer_stops_mid_body(service):
    service.control("POST", "/script", {"path": "/oidc/v1/register", "truncate": 5}, expect=200)
    conn = http.client.HTTPSConnection("127.0.0.1", service.port, context=service.context, timeout=WAIT)
    conn.request("POST", "/oidc/v1/register", body='{"username":"ann","password":"pw"}')
    response = conn.getresponse()
    assert response.status == 201
    with pytest.raises(http.client.IncompleteRead) as cut:
        response.read()
    assert cut.value.partial == b'{"use'
    conn.close()
    # The service did register the user: only the answer was lost.
    assert service.request("POST", "/oidc/v1/authorize", {"username": "ann", "password": "pw"})[0] == 200


def test_a_silent_route_never_answers(service):
    service.control("POST", "/script", {"path": LOBBIES, "silent": True}, expect=200)
    with pytest.raises((socket.timeout, TimeoutError)):
        service.request("GET", LOBBIES, timeout=1.0)
    assert service.records()[-1]["path"] == LOBBIES
    # Other routes still answer while the silent one is held.
    assert service.request("GET", LOBBIES + "/x")[0] == 401


def test_a_delay_holds_the_answer_back(service):
    service.control("POST", "/script", {"path": LOBBIES, "delay": 0.5}, expect=200)
    began = time.monotonic()
    assert service.request("GET", LOBBIES)[0] == 401
    assert time.monotonic() - began >= 0.5


@pytest.mark.parametrize("rule", [
    {"status": "200"}, {"status": 42}, {"body": "a", "json": 1}, {"body": 3}, {"times": 0},
    {"skip": -1}, {"delay": -1}, {"headers": {"A": 1}}, {"unknown": 1}, [1], "text",
])
def test_malformed_rules_are_refused(service, rule):
    assert service.control("POST", "/script", rule)[0] == 400
    assert service.request("GET", LOBBIES)[0] == 401


def test_rules_from_a_script_file(start, tmp_path):
    rules = tmp_path / "rules.json"
    rules.write_text(json.dumps([{"path": "/oidc/v1/authorize", "status": 418, "times": 1}]))
    service = start("--script", str(rules))
    body = {"username": "a", "password": "b"}
    assert service.request("POST", "/oidc/v1/authorize", body)[0] == 418
    assert service.request("POST", "/oidc/v1/authorize", body)[0] == 404


# --- the record ---

def test_every_request_is_recorded_as_received(service):
    token, _ = service.sign_in("ann")
    service.request("PUT", LOBBIES + "/x/settings", b"\xff\x00", token,
                    headers={"Content-Type": "application/octet-stream", "X-Twice": "a"})
    service.request("DELETE", LOBBIES + "/x/players/y?z", token=token)
    lines = [json.loads(line) for line in service.record.read_text().splitlines()]
    assert lines == service.records()
    assert [(r["seq"], r["method"], r["path"]) for r in lines] == [
        (1, "POST", "/oidc/v1/register"), (2, "POST", "/oidc/v1/authorize"),
        (3, "PUT", LOBBIES + "/x/settings"), (4, "DELETE", LOBBIES + "/x/players/y?z")]
    assert lines[0]["body"] == '{"username":"ann","password":"secret"}'
    assert ["Content-Type", "application/json"] in lines[0]["headers"]
    assert lines[2]["body_base64"] == "/wA=" and "body" not in lines[2]
    assert ["Authorization", "Bearer " + token] in lines[2]["headers"]
    assert ["X-Twice", "a"] in lines[2]["headers"]
    assert lines[3]["body"] == ""
    assert all(r["time"] > 0 and r["elapsed"] >= 0 for r in lines)
    assert [r["seq"] for r in service.control("GET", "/requests?since=2")[1]] == [3, 4]


# --- control endpoint set-up ---

def test_lobbies_set_up_by_the_control_endpoint(service):
    token, _ = service.sign_in("ann")
    service.control("POST", "/users", {"username": "bob", "password": "pw"}, expect=201)
    assert service.control("POST", "/users", {"username": "bob", "password": "x"})[0] == 409
    _, lobby = service.control("POST", "/lobbies", {
        "owner": "bob", "name": "Set up", "players": ["ann"],
        "settings": {"mode": "tournament", "teams": 4, "min_players_per_team": 2,
                     "starbase_build_minutes": 10, "rank_restricted": False}}, expect=201)
    assert [p["username"] for p in lobby["players"]] == ["bob", "ann"]
    assert lobby["has_password"] is False
    service.control("PUT", f"/lobbies/{lobby['lobby_id']}/password", {"password": "pw"}, expect=204)
    listed = service.json("GET", LOBBIES, token=token)
    assert listed[0]["has_password"] is True and listed[0]["settings"]["teams"] == 4
    assert service.control("GET", "/state")[1]["lobbies"] == listed
    service.control("DELETE", f"/lobbies/{lobby['lobby_id']}", expect=204)
    assert service.request("GET", LOBBIES + "/" + lobby["lobby_id"], token=token)[0] == 404
    assert service.control("POST", "/lobbies", {"owner": "nobody", "name": "x"})[0] == 400


# --- lifetime, addresses and ports ---

def run_service(certs, *args):
    return subprocess.run([sys.executable, str(SERVICE), "--certs", str(certs), *args],
                          capture_output=True, text=True, timeout=WAIT)


@pytest.mark.parametrize("host", ["0.0.0.0", "192.168.1.1", "::", "localhost", "example.org"])
def test_only_loopback_addresses_are_accepted(certs, host):
    done = run_service(certs, "--host", host, "--time-limit", "5")
    assert done.returncode == 2 and "loopback" in done.stderr


def test_ipv6_loopback(start):
    if not socket.has_ipv6:
        pytest.skip("no IPv6 on this machine")
    try:
        probe = socket.socket(socket.AF_INET6)
        probe.bind(("::1", 0))
        probe.close()
    except OSError:
        pytest.skip("no IPv6 loopback on this machine")
    service = start("--host", "::1")
    conn = http.client.HTTPSConnection("::1", service.port, context=service.context, timeout=WAIT)
    conn.request("GET", LOBBIES)
    assert conn.getresponse().status == 401
    conn.close()


def test_the_service_ends_by_itself_after_its_time_limit(certs, tmp_path):
    began = time.monotonic()
    proc = subprocess.Popen([sys.executable, str(SERVICE), "--certs", str(certs),
                             "--time-limit", "1"], stdout=subprocess.PIPE, text=True)
    assert int(proc.stdout.readline()) > 0
    assert wait_for_exit(proc) == 0
    assert time.monotonic() - began >= 1.0
    proc.stdout.close()


def test_the_control_endpoint_ends_the_service(service):
    service.control("POST", "/shutdown", expect=204)
    assert wait_for_exit(service.proc) == 0


def test_a_given_port_and_the_port_file(start, certs, tmp_path):
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    port_file = tmp_path / "ports.json"
    service = start("--port", str(port), "--port-file", str(port_file))
    assert service.port == port
    assert json.loads(port_file.read_text()) == {
        "port": port, "control_port": service.control_port, "ca": str(certs / "ca.pem")}
    taken = run_service(certs, "--port", str(port), "--time-limit", "5")
    assert taken.returncode == 1 and "cannot listen" in taken.stderr


def test_certificates_are_made_when_missing(tmp_path):
    folder = tmp_path / "fresh"
    proc = subprocess.Popen([sys.executable, str(SERVICE), "--certs", str(folder),
                             "--time-limit", "30"], stdout=subprocess.PIPE, text=True)
    try:
        port = int(proc.stdout.readline())
        context = ssl.create_default_context(cafile=str(folder / "ca.pem"))
        conn = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=WAIT)
        conn.request("GET", LOBBIES)
        assert conn.getresponse().status == 401
        conn.close()
    finally:
        proc.terminate()
        assert proc.wait(timeout=WAIT) == 0
        proc.stdout.close()


@pytest.mark.parametrize("args", [["--time-limit", "0"], ["--user", "nocolon"],
                                  ["--user", "a:1", "--user", "a:2"], ["--game-server", "4433"],
                                  ["--script", "/nonexistent/rules.json"]])
def test_bad_options_end_with_usage_status(certs, args):
    assert run_service(certs, *args).returncode == 2


def test_a_handshake_that_never_comes_does_not_block_others(service):
    idle = socket.create_connection(("127.0.0.1", service.port))
    try:
        assert service.request("GET", LOBBIES)[0] == 401
    finally:
        idle.close()
