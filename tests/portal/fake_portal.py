#!/usr/bin/env python3
"""A fake developer portal for korvel's tests.

Serves every call the portal client makes, on 127.0.0.1 and a free port, with
scripted answers. Prints "PORT <n>" on its first line once it listens, and
appends one JSON line per request to the log file.

    fake_portal.py --log requests.jsonl [--script script.json]

The script (all keys optional):
  tokens         {token: {"org_id": ..., "scope": ..., "expires_at": ...}} accepted bearer tokens
  me             extra members merged into the /v1/me answer
  device         members of the device-code answer; "omit": [names] leaves members out
  token_answers  answers to /v1/device/token in order (the last repeats):
                 "ok", "authorization_pending", "slow_down", "access_denied", "expired_token"
  issued         the token answer for "ok" (access_token, org, scope, expires_at)
  signers        the signers list
  signature      the signature record of uploaded bundles
  chunked        answer with chunked transfer coding
  interim        send "100 Continue" ahead of every answer
  runs           runs listed by GET /v1/orgs/{org}/runs

Runs move on each time they are read: queued, running, then complete. The
product decides how they end: "stuck" stays running, "failing" ends with the
verdict fail, "refused" is not queued at all; anything else passes.
"""

import argparse
import hashlib
import json
import socketserver
import sys
import threading
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()


class State:
    def __init__(self, script, log_path):
        self.script = script
        self.log_path = log_path
        self.tokens = dict(script.get("tokens", {"tok-good": {"org_id": "o-1", "scope": "submit",
                                                              "expires_at": "2031-01-01T00:00:00Z"}}))
        self.token_answers = list(script.get("token_answers", ["ok"]))
        self.bundles = {}
        self.runs = {}
        self.run_reads = {}
        self.next_run = 41

    def log(self, record):
        with open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, sort_keys=True) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None

    def log_message(self, *args):
        pass

    # --- plumbing -------------------------------------------------------

    def body_bytes(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        data = b""
        while len(data) < length:
            piece = self.rfile.read(min(65536, length - len(data)))
            if not piece:
                break
            data += piece
        return data

    def answer(self, status, doc=None, raw=None):
        script = self.state.script
        body = raw if raw is not None else (b"" if doc is None else json.dumps(doc).encode())
        out = b""
        if script.get("interim"):
            out += b"HTTP/1.1 100 Continue\r\n\r\n"
        out += ("HTTP/1.1 %d Fake\r\n" % status).encode()
        out += b"Content-Type: application/json\r\nConnection: close\r\n"
        if script.get("chunked"):
            out += b"Transfer-Encoding: chunked\r\n\r\n"
            pieces = [body[i:i + 7] for i in range(0, len(body), 7)]
            for p in pieces:
                out += ("%x;piece\r\n" % len(p)).encode() + p + b"\r\n"
            out += b"0\r\n\r\n"
        else:
            out += ("Content-Length: %d\r\n\r\n" % len(body)).encode() + body
        self.wfile.write(out)
        self.wfile.flush()
        self.close_connection = True

    def refuse(self, status, code, message, **extra):
        err = {"code": code, "message": message}
        err.update(extra)
        self.answer(status, {"error": err})

    def bearer(self):
        value = self.headers.get("authorization", "")
        if not value.startswith("Bearer "):
            return None
        token = value[len("Bearer "):]
        return token if token in self.state.tokens else None

    def record(self, body, extra=None):
        headers = {}
        for name, value in self.headers.items():
            headers.setdefault(name.lower(), []).append(value)
        rec = {"method": self.command, "path": self.path, "headers": headers}
        if extra:
            rec.update(extra)
        elif body:
            rec["body"] = body.decode("utf-8", "replace")
        self.state.log(rec)

    # --- dispatch -------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def dispatch(self):
        with LOCK:
            url = urlsplit(self.path)
            parts = [p for p in url.path.split("/") if p]
            upload = self.command == "POST" and len(parts) == 6 and parts[5] == "bundles"
            body = self.body_bytes()
            if upload:
                digest = hashlib.sha256(body).hexdigest()
                self.record(body, {"upload_sha256": digest, "upload_size": len(body)})
            else:
                self.record(body)
            try:
                self.route(parts, parse_qs(url.query), body)
            except (ValueError, KeyError) as e:
                self.answer(400, {"error": "bad_request", "error_description": str(e)})

    def route(self, parts, query, body):
        m = self.command
        if parts[:2] == ["v1", "device"] and m == "POST":
            return self.device(parts[2] if len(parts) > 2 else "", json.loads(body or b"{}"))
        if parts == ["v1", "me"] and m == "GET":
            return self.me()
        if parts == ["v1", "me", "token"] and m == "DELETE":
            token = self.bearer()
            if token is None:
                return self.answer(401, {"error": "invalid_token"})
            del self.state.tokens[token]
            return self.answer(200, {"revoked": True})
        if len(parts) >= 3 and parts[:2] == ["v1", "orgs"]:
            if self.bearer() is None:
                return self.answer(401, {"error": "invalid_token"})
            org, rest = parts[2], parts[3:]
            if len(rest) == 3 and rest[0] == "products" and rest[2] == "bundles" and m == "POST":
                return self.upload(org, rest[1], body)
            if rest == ["signers"] and m == "GET":
                return self.answer(200, {"signers": self.state.script.get("signers", [])})
            if rest == ["runs"] and m == "POST":
                return self.new_run(org, json.loads(body))
            if rest == ["runs"] and m == "GET":
                return self.list_runs(query)
            if len(rest) == 2 and rest[0] == "runs" and m == "GET":
                return self.read_run(rest[1])
        self.answer(404, {"error": {"code": "not_found", "message": "no such call"}})

    # --- calls ----------------------------------------------------------

    def device(self, which, doc):
        if doc.get("client_id") != "korvel-cli":
            return self.refuse(400, "invalid_client", "unknown client")
        if which == "code":
            answer = {"device_code": "dc-1", "user_code": "WXYZ-1234",
                      "verification_uri": "http://127.0.0.1/activate", "expires_in": 600, "interval": 1}
            answer.update(self.state.script.get("device", {}))
            for name in answer.pop("omit", []):
                answer.pop(name, None)
            return self.answer(200, answer)
        if which == "token":
            if doc.get("device_code") != self.state.script.get("device", {}).get("device_code", "dc-1"):
                return self.answer(400, {"error": "invalid_grant"})
            answers = self.state.token_answers
            step = answers.pop(0) if len(answers) > 1 else answers[0]
            if step != "ok":
                return self.answer(400, {"error": step})
            issued = {"access_token": "tok-new", "org": "acme", "scope": "submit",
                      "expires_at": "2031-01-01T00:00:00Z"}
            issued.update(self.state.script.get("issued", {}))
            if isinstance(issued.get("access_token"), str):
                self.state.tokens[issued["access_token"]] = {"org_id": "o-1", "scope": issued.get("scope")}
            return self.answer(200, issued)
        self.answer(404, {"error": "not_found"})

    def me(self):
        token = self.bearer()
        if token is None:
            return self.answer(401, {"error": {"code": "invalid_token", "message": "this token is not valid"}})
        info = self.state.tokens[token]
        doc = {"user": {"email": "dev@example.com", "name": "Dana Dev"},
               "organisations": [{"id": "o-1", "slug": "acme", "role": "owner"},
                                 {"id": "o-2", "slug": "other", "role": "member"}],
               "credential": {k: v for k, v in info.items() if k in ("org_id", "scope", "expires_at")}}
        doc.update(self.state.script.get("me", {}))
        self.answer(200, doc)

    def upload(self, org, product, body):
        claimed = self.headers.get("x-content-sha256", "")
        digest = hashlib.sha256(body).hexdigest()
        if self.headers.get("content-type") != "application/zip":
            return self.refuse(415, "bad_content_type", "the upload must be application/zip")
        if claimed != digest:
            return self.refuse(400, "sha256_mismatch", "the upload does not match its x-content-sha256")
        bundle_id = "b-%s-%s" % (product, digest[:8])
        self.state.bundles[bundle_id] = {"product": product, "org": org}
        signature = self.state.script.get("signature", {"signed": False, "valid": False, "ad_hoc": False})
        self.answer(201, {"id": bundle_id, "name": product, "bundle_hash": digest, "signature": signature})

    def new_run(self, org, doc):
        bundle, kind, product = doc.get("bundle"), doc.get("kind"), doc.get("product")
        if bundle not in self.state.bundles:
            return self.refuse(404, "no_bundle", "no such bundle")
        if product == "refused":
            return self.refuse(402, "over_allowance", "your plan allows no more runs this month",
                               details={"run": "r-900"})
        for run in self.state.runs.values():
            if run["bundle"] == bundle and run["kind"] == kind:
                return self.answer(200, {"id": run["id"], "deduplicated": True, "status": run["status"]})
        run_id = "r-%d" % self.state.next_run
        self.state.next_run += 1
        self.state.runs[run_id] = {"id": run_id, "bundle": bundle, "kind": kind, "product": product,
                                   "film": doc.get("film"), "status": "queued", "queue_position": 2}
        self.state.run_reads[run_id] = 0
        self.answer(202, {"id": run_id, "deduplicated": False, "status": "queued"})

    def read_run(self, run_id):
        run = self.state.runs.get(run_id)
        if run is None:
            return self.refuse(404, "no_run", "no run " + run_id)
        reads = self.state.run_reads[run_id] = self.state.run_reads[run_id] + 1
        view = {k: v for k, v in run.items() if k not in ("bundle", "film")}
        if reads == 1:
            pass
        elif reads == 2 or run["product"] == "stuck":
            view.pop("queue_position")
            view["status"] = "running"
        else:
            view.pop("queue_position")
            failing = run["product"] == "failing"
            view.update({"status": "complete", "verdict": "fail" if failing else "pass",
                         "results": [{"target": "vst3-linux", "status": "fail" if failing else "pass",
                                      "passed": 9 if failing else 10, "failed": 1 if failing else 0,
                                      "marginal": failing, "note": "1 scenario failed" if failing else None}]})
            if not failing:
                view["report_url"] = "https://portal.example/r/" + run_id[2:]
        run["status"] = view["status"]
        self.answer(200, view)

    def list_runs(self, query):
        runs = self.state.script.get("runs")
        if runs is None:
            runs = [{"id": r["id"], "kind": r["kind"], "status": r["status"], "product": r["product"]}
                    for r in self.state.runs.values()]
        if "product" in query:
            runs = [r for r in runs if r.get("product") == query["product"][0]]
        limit = int(query.get("limit", ["20"])[0])
        self.answer(200, {"runs": runs[:limit]})


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--script")
    opts = parser.parse_args()
    script = {}
    if opts.script:
        with open(opts.script, encoding="utf-8") as f:
            script = json.load(f)
    Handler.state = State(script, opts.log)
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
