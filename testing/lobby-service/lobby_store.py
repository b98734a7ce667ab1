"""The lobby service's state and its API, free of sockets: users, bearer tokens, lobbies.

    store = Store()
    answer = store.handle("POST", "/oidc/v1/register", headers, b'{"username":"a","password":"b"}')
    answer.status, answer.body   # 201, b'{"user_id":"..."}'

Every route answers JSON. Lobby routes (under /game-client/v1/) need "Authorization: Bearer TOKEN"
with a token from /oidc/v1/authorize; without it they answer 401. Bodies are read strictly: one
JSON object, no member given twice, the members each route needs with the right types.
"""
import hashlib
import hmac
import json
import re
import secrets
import threading
import time
import uuid
from dataclasses import dataclass, field

API = "/game-client/v1"
USER_NAME = re.compile(r"[A-Za-z0-9_-]{1,20}")
MODES = ("playground", "tournament")
DEFAULT_SETTINGS = {"mode": "playground", "teams": 2, "min_players_per_team": 1,
                    "starbase_build_minutes": 30, "rank_restricted": False}
SETTINGS_LIMITS = {"teams": 255, "min_players_per_team": 255, "starbase_build_minutes": 65535}


@dataclass
class Answer:
    status: int
    body: bytes = b""
    headers: dict = field(default_factory=dict)


def json_answer(status, value):
    return Answer(status, json.dumps(value, separators=(",", ":")).encode(),
                  {"Content-Type": "application/json"})


def error(status, text):
    return json_answer(status, {"error": text})


class BadBody(Exception):
    pass


def _no_repeats(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise BadBody(f"member \"{key}\" given twice")
        seen[key] = value
    return seen


def parse_object(body: bytes):
    """One JSON object with no repeated member; raises BadBody otherwise."""
    try:
        value = json.loads(body.decode("utf-8"), object_pairs_hook=_no_repeats)
    except UnicodeDecodeError:
        raise BadBody("body is not UTF-8") from None
    except json.JSONDecodeError as e:
        raise BadBody(f"body is not JSON: {e}") from None
    if not isinstance(value, dict):
        raise BadBody("body is not a JSON object")
    return value


def _member(obj, name, kind, required=True):
    if name not in obj:
        if required:
            raise BadBody(f"member \"{name}\" missing")
        return None
    value = obj[name]
    # bool is an int in Python; a count must never be true or false.
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise BadBody(f"member \"{name}\" has the wrong type")
    return value


def parse_settings(obj):
    """The five match settings, each required, integers within their widths."""
    settings = {"mode": _member(obj, "mode", str)}
    if settings["mode"] not in MODES:
        raise BadBody("unknown mode")
    for name, top in SETTINGS_LIMITS.items():
        value = _member(obj, name, int)
        if not 0 <= value <= top:
            raise BadBody(f"member \"{name}\" out of range")
        settings[name] = value
    settings["rank_restricted"] = _member(obj, "rank_restricted", bool)
    return settings


def _password_hash(salt: bytes, password: str) -> bytes:
    return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 1000)


@dataclass
class User:
    user_id: str
    username: str
    salt: bytes
    password_hash: bytes

    def check(self, password):
        return hmac.compare_digest(self.password_hash, _password_hash(self.salt, password))


@dataclass
class Lobby:
    lobby_id: str
    name: str
    owner_id: str
    players: list                      # user ids, in joining order
    password: str | None = None
    settings: dict = field(default_factory=lambda: dict(DEFAULT_SETTINGS))
    started_at: float | None = None    # monotonic time of the start
    game_server: dict | None = None


class Store:
    """All state behind one lock; `handle` is the whole lobby API."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.lock = threading.Lock()
        self.users = {}        # username -> User
        self.tokens = {}       # token -> user id
        self.lobbies = {}      # lobby id -> Lobby, in creation order
        self.assignment = None  # {"host", "port", "game_token", "delay"} for started lobbies

    # --- set-up by the service's options and its control endpoint ---

    def add_user(self, username, password):
        with self.lock:
            return self._add_user(username, password)

    def _add_user(self, username, password):
        if username in self.users:
            return None
        salt = secrets.token_bytes(16)
        user = User(str(uuid.uuid4()), username, salt, _password_hash(salt, password))
        self.users[username] = user
        return user

    def user_by_id(self, user_id):
        return next((u for u in self.users.values() if u.user_id == user_id), None)

    def new_lobby(self, owner_id, name, password=None):
        lobby = Lobby(str(uuid.uuid4()), name, owner_id, [owner_id], password)
        self.lobbies[lobby.lobby_id] = lobby
        return lobby

    def assign_due(self, lobby):
        """Gives a started lobby the configured game server once its delay has passed."""
        a = self.assignment
        if lobby.game_server is None and lobby.started_at is not None and a is not None \
                and self.clock() >= lobby.started_at + a.get("delay", 0.0):
            lobby.game_server = {"host": a["host"], "port": a["port"], "game_token": a["game_token"]}

    def players_json(self, lobby):
        out = []
        for user_id in lobby.players:
            user = self.user_by_id(user_id)
            out.append({"user_id": user_id, "username": user.username if user else ""})
        return out

    def lobby_json(self, lobby, payload=False):
        """A lobby-list entry (and the create answer), or with `payload` the poll answer."""
        self.assign_due(lobby)
        started = lobby.started_at is not None
        out = {"lobby_id": lobby.lobby_id, "name": lobby.name, "owner_id": lobby.owner_id,
               "players": self.players_json(lobby), "game_server": lobby.game_server}
        if not payload:
            out["has_password"] = lobby.password is not None
            out["is_active"] = started
        out["waiting_for_game_server"] = started and lobby.game_server is None
        out["settings"] = dict(lobby.settings)
        return out

    # --- the API ---

    def handle(self, method, path, headers, body):
        path = path.split("?", 1)[0]
        with self.lock:
            try:
                return self._route(method, path, headers, body)
            except BadBody as e:
                return error(400, str(e))

    def _route(self, method, path, headers, body):
        if path == "/oidc/v1/register":
            return self._register(body) if method == "POST" else error(405, "method not allowed")
        if path == "/oidc/v1/authorize":
            return self._authorize(body) if method == "POST" else error(405, "method not allowed")
        if not (path == API + "/lobbies" or path.startswith(API + "/lobbies/")):
            return error(404, "no such route")
        user = self._bearer(headers)
        if user is None:
            answer = error(401, "missing or unknown bearer token")
            answer.headers["WWW-Authenticate"] = "Bearer"
            return answer
        parts = path[len(API + "/lobbies"):].split("/")[1:]
        if not parts:
            if method == "GET":
                return json_answer(200, [self.lobby_json(lb) for lb in self.lobbies.values()])
            if method == "POST":
                return self._create(user, body)
            return error(405, "method not allowed")
        lobby = self._lobby(parts[0])
        rest = parts[1:]
        routes = {
            (): {"GET": self._poll},
            ("players",): {"POST": self._join},
            ("start",): {"POST": self._start},
            ("settings",): {"PUT": self._settings},
        }
        if len(rest) == 2 and rest[0] == "players":
            if method != "DELETE":
                return error(405, "method not allowed")
            return self._leave(user, lobby, rest[1]) if lobby else error(404, "no such lobby")
        if tuple(rest) not in routes:
            return error(404, "no such route")
        handler = routes[tuple(rest)].get(method)
        if handler is None:
            return error(405, "method not allowed")
        if lobby is None:
            return error(404, "no such lobby")
        return handler(user, lobby, body)

    def _bearer(self, headers):
        value = next((v for k, v in headers if k.lower() == "authorization"), None)
        if value is None or not value.startswith("Bearer "):
            return None
        user_id = self.tokens.get(value[len("Bearer "):])
        return self.user_by_id(user_id) if user_id else None

    def _lobby(self, text):
        try:
            key = str(uuid.UUID(text))
        except ValueError:
            return None
        return self.lobbies.get(key)

    def _credentials(self, body):
        obj = parse_object(body)
        return _member(obj, "username", str), _member(obj, "password", str)

    def _register(self, body):
        username, password = self._credentials(body)
        if not USER_NAME.fullmatch(username):
            raise BadBody("user names are 1 to 20 letters, digits, '-' or '_'")
        if not password:
            raise BadBody("empty password")
        user = self._add_user(username, password)
        if user is None:
            return error(409, "user name taken")
        return json_answer(201, {"user_id": user.user_id})

    def _authorize(self, body):
        username, password = self._credentials(body)
        user = self.users.get(username)
        if user is None:
            return error(404, "unknown user")
        if not user.check(password):
            return error(401, "wrong password")
        token = secrets.token_urlsafe(24)
        self.tokens[token] = user.user_id
        return json_answer(200, {"token": token, "user_id": user.user_id})

    def _create(self, user, body):
        obj = parse_object(body)
        name = _member(obj, "name", str)
        password = _member(obj, "password", str, required=False)
        if not name.strip():
            raise BadBody("blank lobby name")
        lobby = self.new_lobby(user.user_id, name, password)
        return json_answer(201, self.lobby_json(lobby))

    def _poll(self, user, lobby, body):
        return json_answer(200, self.lobby_json(lobby, payload=True))

    def _join(self, user, lobby, body):
        obj = parse_object(body)
        password = _member(obj, "password", str, required=False)
        if lobby.password is not None and password != lobby.password:
            return error(403, "wrong password")
        if user.user_id not in lobby.players:
            lobby.players.append(user.user_id)
        return json_answer(200, self.lobby_json(lobby, payload=True))

    def _leave(self, user, lobby, player_text):
        try:
            player = str(uuid.UUID(player_text))
        except ValueError:
            return error(404, "no such player")
        if player != user.user_id and user.user_id != lobby.owner_id:
            return error(403, "only the owner removes other players")
        if player not in lobby.players:
            return error(404, "no such player")
        if player == lobby.owner_id:
            del self.lobbies[lobby.lobby_id]  # the owner leaving closes the lobby
        else:
            lobby.players.remove(player)
        return Answer(204)

    def _start(self, user, lobby, body):
        if user.user_id != lobby.owner_id:
            return error(403, "only the owner starts the match")
        if lobby.started_at is not None:
            return error(409, "already started")
        lobby.started_at = self.clock()
        return Answer(202)

    def _settings(self, user, lobby, body):
        settings = parse_settings(parse_object(body))
        if user.user_id != lobby.owner_id:
            return error(403, "only the owner changes the settings")
        if lobby.started_at is not None:
            return error(409, "already started")
        lobby.settings = settings
        return Answer(204)
