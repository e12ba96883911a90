#!/usr/bin/python3
"""Servers for the net location tests, all on 127.0.0.1 with ports picked by the system.

Usage: net_servers.py DIRECTORY USER PASSWORD [CERTFILE KEYFILE]

Serves DIRECTORY over HTTP (below /private/ only with USER/PASSWORD, Basic) and over FTP
(USER/PASSWORD, and anonymous read access), optionally over HTTPS with the given certificate, and opens a "silent" port that accepts connections and never
answers. Prints one line "READY http=P ftp=P silent=P https=P" (https=0 without a certificate) and
runs until its standard input closes or it is terminated.
"""
import base64
import functools
import http.server
import logging
import socket
import ssl
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the directory; below /private/ only to the user with the password (Basic)."""

    login = None

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/private/"):
            if self.headers.get("Authorization") != "Basic " + self.login:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="setup"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.path = self.path[len("/private"):]
        super().do_GET()


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that stop a transfer halfway are what the tests do


def http_server(directory, context=None):
    handler = functools.partial(QuietHandler, directory=directory)
    server = QuietServer(("127.0.0.1", 0), handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def ftp_server(directory, user, password):
    quiet = logging.getLogger("pyftpdlib")
    quiet.addHandler(logging.NullHandler())
    quiet.setLevel(logging.CRITICAL)
    quiet.propagate = False
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, directory, perm="elr")
    authorizer.add_anonymous(directory, perm="elr")
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer, "auth_failed_timeout": 0})
    server = FTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.address[1]


def silent_server():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []

    def accept():
        while True:
            held.append(listener.accept()[0])

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    directory, user, password = sys.argv[1:4]
    QuietHandler.login = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    https = 0
    if len(sys.argv) >= 6:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        https = http_server(directory, context)
    ports = (http_server(directory), ftp_server(directory, user, password), silent_server(), https)
    print("READY http=%d ftp=%d silent=%d https=%d" % ports, flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
