#!/usr/bin/env python3
"""The maker's update service played on 127.0.0.1 for the package test.

  fake_update_service.py LOG VERSION

Offers VERSION in /latest-linux.json, with a package at /package.zip whose
digest matches, so a launcher that updated itself would fetch it. Every
request's path is appended to LOG. Prints the port once it listens; ends by
itself after ten minutes.
"""
import hashlib
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG, VERSION = sys.argv[1], sys.argv[2]
PACKAGE = b"PK\x05\x06" + b"\x00" * 18  # an empty zip
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        with lock, open(LOG, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        port = self.server.server_address[1]
        if self.path == "/latest-linux.json":
            body = json.dumps({
                "version": VERSION,
                "url": f"http://127.0.0.1:{port}/package.zip",
                "sha256": hashlib.sha256(PACKAGE).hexdigest(),
                "notes": "A newer launcher.",
            }).encode()
            kind = "application/json"
        elif self.path == "/package.zip":
            body, kind = PACKAGE, "application/zip"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Timer(600, server.shutdown).start()
server.serve_forever()
