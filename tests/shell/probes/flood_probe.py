#!/usr/bin/env python3
"""Floods a running `tabron --headless` as another user of the machine could, without the secret.

usage: flood_probe.py KIND HOST PORT PATH
KIND is one of
  pipelined    40 clients that each send three requests for PATH at once, asking for compressed answers
  broken       500 clients that send broken request heads
  slow-heads   1,000 clients that send request heads a few bytes at a time and never finish them
  slow-readers 1,000 clients that each ask for PATH 50 times at once and never read an answer
PATH is a public page or script. Each client comes back as soon as the server closes it. Prints "ready"
once the flood stands (every client connected, each pipelined client answered once), keeps it up
until its standard input ends, then prints "compressed N" (the answers that came compressed) and ends.
"""

import os
import resource
import socket
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flood_clients import Crowd  # noqa: E402

kind, host, port, path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
head = "Host: %s:%d\r\n" % (host, port)
crowd = Crowd(host, port, 4096 if kind == "slow-readers" else 0)
stop = crowd.stop
lock = threading.Lock()
compressed = [0]

# As many sockets as this user may open.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

request = ("GET %s HTTP/1.1\r\n%s\r\n" % (path, head)).encode()
asking_compressed = ("GET %s HTTP/1.1\r\n%sAccept-Encoding: br, gzip\r\n\r\n" % (path, head)).encode()
broken_heads = [
    ("POST %s HTTP/1.1\r\n%sContent-Length: -1\r\n\r\n" % (path, head)).encode(),
    ("POST %s HTTP/1.1\r\n%sTransfer-Encoding: chunked, gzip\r\n\r\n" % (path, head)).encode(),
    b"\x16\x03\x01junk that is no request at all\r\n\r\n",
    ("GET %s HTTP/1.1\r\n%sContent-Length: 5\r\nContent-Length: 6\r\n\r\n" % (path, head)).encode(),
]


def read_answer(sock, pending):
    """One answer (head and Content-Length body) from the socket after `pending`; its head and the rest."""
    while b"\r\n\r\n" not in pending:
        data = sock.recv(65536)
        if not data:
            raise OSError("closed")
        pending += data
    end = pending.index(b"\r\n\r\n") + 4
    answer_head = pending[:end].decode("latin-1").lower()
    length = 0
    for line in answer_head.split("\r\n"):
        if line.startswith("content-length:"):
            length = int(line.split(":", 1)[1])
    while len(pending) < end + length:
        data = sock.recv(1 << 20)
        if not data:
            raise OSError("closed")
        pending += data
    return answer_head, pending[end + length:]


def pipelined(sock, ready):
    sock.sendall(asking_compressed * 3)
    pending = b""
    for _ in range(3):
        answer_head, pending = read_answer(sock, pending)
        if "content-encoding:" in answer_head:
            with lock:
                compressed[0] += 1
    ready()


def broken(sock, ready):
    with lock:
        broken.sent += 1
        which = broken.sent
    sock.sendall(broken_heads[which % len(broken_heads)])
    ready()
    while sock.recv(65536):
        pass


broken.sent = 0


def slow_head(sock, ready):
    ready()
    for byte in request[:-2]:
        if stop.wait(0.5):
            return
        sock.sendall(bytes([byte]))
    # Until the server gives up on it.
    while sock.recv(65536):
        pass


def slow_reader(sock, ready):
    sock.sendall(request * 50)
    ready()
    # More requests while the server takes them; a send the server refuses tells it closed the connection.
    while not stop.wait(0.5):
        try:
            sock.send(request, socket.MSG_DONTWAIT)
        except BlockingIOError:
            pass


kinds = {"pipelined": (pipelined, 40), "broken": (broken, 500), "slow-heads": (slow_head, 1000),
         "slow-readers": (slow_reader, 1000)}
serve, count = kinds[kind]
threading.stack_size(256 * 1024)
crowd.start(serve, count)
print(crowd.stand(), flush=True)
sys.stdin.read()
crowd.end()
print("compressed %d" % compressed[0], flush=True)
