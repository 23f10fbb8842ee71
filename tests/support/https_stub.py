#!/usr/bin/env python3
"""A scripted HTTPS stand-in for the firmware server and the sensor data service.

Usage: https_stub.py --cert C --key K --script S --log L --port-file P [--plain]

The script (JSON) maps request paths to lists of answers, used in order (the last one
repeats): {"routes": {"/client/register/": [{"status": 200, "body": "{...}"}]},
"default": {...}}. An answer may hold "body" (text), "bodyRepeat" (the body repeated
this many times), "delayMs" (before the headers), "stallMs" (after the headers, before
the body), "truncate" (announce a longer body, send half, close), "status", "headers".
A path is matched with its query first, then without it, then "*".
"dripBytesPerSecond" sends the body that slowly, a few bytes at a time (a server that
keeps a transfer alive above any low-speed floor but never finishes in time).
Every request is appended to the log as one JSON line: method, path, headers, body
(base64). Binds 127.0.0.1 on a free port and writes the port to the port file.
--plain serves plain HTTP (a server a client must refuse to talk to in clear).

A line "script PATH" on standard input replaces the script with the one in PATH, starts
every route's answers from the first again and empties the log; "ok" on standard output
says it is done. So one stand-in serves a whole test function, row after row.
"""
import argparse
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--script", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--plain", action="store_true")
    args = ap.parse_args()

    lock = threading.Lock()
    state = {}

    def load(path):
        with open(path, encoding="utf-8") as f:
            script = json.load(f)
        with lock:
            state["routes"] = script.get("routes", {})
            state["default"] = script.get("default", {"status": 404, "body": "not scripted"})
            state["used"] = {}
            open(args.log, "w").close()

    load(args.script)

    def answer_for(path):
        with lock:
            routes = state["routes"]
            for key in (path, path.split("?", 1)[0], "*"):
                if key in routes and routes[key]:
                    n = state["used"].get(key, 0)
                    state["used"][key] = n + 1
                    answers = routes[key]
                    return answers[min(n, len(answers) - 1)]
            return state["default"]

    def control():
        for line in sys.stdin:
            cmd, _, arg = line.strip().partition(" ")
            if cmd == "script":
                load(arg)
                sys.stdout.write("ok\n")
                sys.stdout.flush()
        os._exit(0)  # the test has gone: so has its stand-in

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def setup(self):
            super().setup()
            # Each write goes out at once: the headers and the body are written apart, and
            # without this the body would wait for the client's delayed acknowledgement of
            # the headers (about 40 ms a request).
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            entry = {
                "method": "POST",
                "path": self.path,
                "headers": {k: v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode("ascii"),
            }
            with lock:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")
            self.reply(answer_for(self.path))

        do_GET = do_POST

        def reply(self, a):
            time.sleep(a.get("delayMs", 0) / 1000.0)
            payload = a.get("body", "").encode("utf-8") * int(a.get("bodyRepeat", 1))
            announced = len(payload) * 2 if a.get("truncate") else len(payload)
            self.send_response(int(a.get("status", 200)))
            for k, v in a.get("headers", {}).items():
                self.send_header(k, v)
            self.send_header("Content-Type", a.get("contentType", "application/json"))
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            self.wfile.flush()
            time.sleep(a.get("stallMs", 0) / 1000.0)
            try:
                drip = int(a.get("dripBytesPerSecond", 0))
                if drip > 0:
                    # A few bytes at a time, drip bytes a second in all.
                    step = max(1, drip // 10)
                    for i in range(0, len(payload), step):
                        self.wfile.write(payload[i : i + step])
                        self.wfile.flush()
                        time.sleep(step / drip)
                    return
                if a.get("truncate"):
                    self.wfile.write(payload[: len(payload) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(payload)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    threading.Thread(target=control, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
