#!/usr/bin/python3
"""The web server of a net distribution, for the end-to-end tests, on 127.0.0.1.

Usage: dist_server.py DIRECTORY REQUEST_LOG

Serves DIRECTORY over HTTP on a port picked by the system and prints one line "READY port=P".
Each requested path is appended to REQUEST_LOG, one a line. A file F beside which a file
"F.drop" lies is answered with its full length announced and only its first half sent before the
connection is closed, as a server that goes away halfway would; beside which "F.hold" lies, with
its first half sent at once and the rest only after 20 seconds, as a slow line would (a test
cancels the transfer meanwhile). Runs until standard input closes.
"""
import functools
import http.server
import os
import socket
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    request_log = None

    def log_message(self, format, *args):
        pass

    def send_first_half(self, path):
        """Sends the headers of the whole file at `path` and the first half of its bytes; returns
        the bytes."""
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        return data

    def do_GET(self):
        with open(self.request_log, "a") as log:
            log.write(self.path + "\n")
        path = self.translate_path(self.path)
        if os.path.isfile(path) and os.path.exists(path + ".drop"):
            self.send_first_half(path)
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if os.path.isfile(path) and os.path.exists(path + ".hold"):
            try:
                data = self.send_first_half(path)
                time.sleep(20)
                self.wfile.write(data[len(data) // 2 :])
            except OSError:
                pass  # the client gave up
            return
        super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # dropped connections are what the tests make


def main():
    directory, Handler.request_log = sys.argv[1:3]
    server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=directory))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY port=%d" % server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
