"""What a test scripts into the lobby service, and the record of every request it received.

A rule matches a request by method and path and says how to answer it instead of (or before)
the service's own answer:

    {"method": "POST", "path": "/oidc/v1/authorize",   # method "*" or absent: any; path: a
                                                        # shell pattern (fnmatch), query ignored
     "skip": 0,          # let this many matching requests pass untouched first
     "times": 1,         # apply to this many requests, then drop the rule (absent: forever)
     "delay": 2.5,       # seconds to wait before answering (or before the other actions)
     "status": 401,      # answer this status instead of the service's own answer ...
     "body": "text",     # ... with this raw body, or
     "json": {...},      # ... with this JSON value (Content-Type: application/json)
     "headers": {...},   # extra answer headers
     "truncate": 10,     # send the head and only the first N bytes of the body, then close
     "close": true,      # close the connection without any answer
     "silent": true}     # never answer; hold the connection until the client gives up

Without "status", "body" and "json", the service's own answer is sent (after "delay", or cut by
"truncate"). "close" and "silent" skip the service's own handling of the request; the others
do not. Rules are tried in the order they were added; the first one that matches applies.
"""
import base64
import fnmatch
import json
import threading
import time

ACTIONS = ("status", "body", "json", "headers", "truncate", "close", "silent", "delay")
KNOWN = ACTIONS + ("method", "path", "skip", "times")


class RuleError(ValueError):
    pass


def check_rule(rule):
    if not isinstance(rule, dict):
        raise RuleError("a rule is a JSON object")
    unknown = set(rule) - set(KNOWN)
    if unknown:
        raise RuleError(f"unknown rule members: {sorted(unknown)}")
    if not isinstance(rule.get("path", "*"), str) or not isinstance(rule.get("method", "*"), str):
        raise RuleError("method and path are texts")
    if "body" in rule and "json" in rule:
        raise RuleError("a rule has \"body\" or \"json\", not both")
    if "body" in rule and not isinstance(rule["body"], str):
        raise RuleError("\"body\" is a text")
    for name, least in (("skip", 0), ("times", 1), ("truncate", 0)):
        if name in rule and (not isinstance(rule[name], int) or isinstance(rule[name], bool)
                             or rule[name] < least):
            raise RuleError(f"\"{name}\" is a whole number from {least}")
    if "status" in rule and (not isinstance(rule["status"], int) or not 100 <= rule["status"] <= 999):
        raise RuleError("\"status\" is a number from 100 to 999")
    if "delay" in rule and (not isinstance(rule["delay"], (int, float)) or rule["delay"] < 0):
        raise RuleError("\"delay\" is a number of seconds")
    if "headers" in rule and not (isinstance(rule["headers"], dict)
                                  and all(isinstance(v, str) for v in rule["headers"].values())):
        raise RuleError("\"headers\" maps names to texts")
    return rule


class Script:
    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []   # [id, rule, matched count]
        self.next_id = 1

    def add(self, rules):
        if isinstance(rules, dict):
            rules = [rules]
        if not isinstance(rules, list):
            raise RuleError("rules are a JSON object or an array of them")
        for rule in rules:
            check_rule(rule)
        ids = []
        with self.lock:
            for rule in rules:
                self.rules.append([self.next_id, dict(rule), 0])
                ids.append(self.next_id)
                self.next_id += 1
        return ids

    def clear(self):
        with self.lock:
            self.rules.clear()

    def take(self, method, path):
        """(rule id, rule) of the first rule for this request, counting it as used; or None."""
        path = path.split("?", 1)[0]
        with self.lock:
            for entry in self.rules:
                rule_id, rule, matched = entry
                if rule.get("method", "*") not in ("*", method):
                    continue
                if not fnmatch.fnmatchcase(path, rule.get("path", "*")):
                    continue
                entry[2] = matched + 1
                skip = rule.get("skip", 0)
                if entry[2] <= skip:
                    return None
                if "times" in rule and entry[2] - skip >= rule["times"]:
                    self.rules.remove(entry)
                return rule_id, rule
        return None


class Recorder:
    """Every request as one JSON line: seq, time (epoch seconds), elapsed (seconds since the
    service started), method, path, headers ([name, value] pairs as received), body (text;
    "body_base64" instead when it is not UTF-8), rule (id of the rule applied, or null)."""

    def __init__(self, path=None):
        self.lock = threading.Lock()
        self.started = time.monotonic()
        self.records = []
        self.file = open(path, "a", encoding="utf-8") if path else None

    def add(self, method, path, headers, body, rule_id):
        record = {"time": time.time(), "elapsed": time.monotonic() - self.started,
                  "method": method, "path": path, "headers": [list(h) for h in headers]}
        try:
            record["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            record["body_base64"] = base64.b64encode(body).decode()
        record["rule"] = rule_id
        with self.lock:
            record["seq"] = len(self.records) + 1
            self.records.append(record)
            if self.file:
                self.file.write(json.dumps(record, separators=(",", ":")) + "\n")
                self.file.flush()
        return record

    def since(self, seq):
        with self.lock:
            return [r for r in self.records if r["seq"] > seq]
