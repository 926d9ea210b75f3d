#!/usr/bin/env python3
"""Crowds a running `tabron --headless` with clients that keep its workers busy, as another user could
without the secret: clients that ask for a public script request after request and never take an answer,
and clients that send requests without end and take every answer at once. Both kinds are more than the
server has workers, and a client the server closes comes back at once.

usage: crowd_probe.py HOST PORT PATH
PATH is a public page or script. Prints "ready" once every client has been answered at least once (how
many were, after five minutes without that), then keeps the crowd up until its standard input ends, then
prints "answers N" (the answers the greedy clients took) and ends.
"""

import os
import socket
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flood_clients import Crowd  # noqa: E402

host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (path, host, port)).encode()
batch = request * 64
crowd = Crowd(host, port, 4096)
stop = crowd.stop
answers = [0]
lock = threading.Lock()
kinds = 48


def never_reads(sock, told):
    sock.sendall(batch)
    if not sock.recv(1, socket.MSG_PEEK):
        return
    told()
    # More requests while the server takes them.
    while not stop.is_set():
        sock.sendall(batch)


def never_stops(sock, told):
    def send():
        try:
            while not stop.is_set():
                sock.sendall(batch)
        except OSError:
            pass

    sender = threading.Thread(target=send)
    sender.start()
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                break
            with lock:
                answers[0] += data.count(b"HTTP/1.1 200")
            if b"HTTP/1.1 200" in data:
                told()
    finally:
        # The sender ends once its socket is shut.
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sender.join()


crowd.start(never_reads, kinds)
crowd.start(never_stops, kinds)
print(crowd.stand(), flush=True)
sys.stdin.read()
crowd.end()
print("answers %d" % answers[0], flush=True)
