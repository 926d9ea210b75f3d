#!/usr/bin/env python3
"""Crowds a running `tabron --headless` with clients that keep its workers busy, as another user could
without the secret: clients that ask for a public script request after request and never take an answer,
and clients that send requests without end and take every answer at once. Both kinds are more than the
server has workers, and a client the server closes comes back at once.

usage: crowd_probe.py HOST PORT PATH
PATH is a public page or script. Prints "ready" once every client has been answered at least once (how
many were, after two minutes without that), then
keeps the crowd up until its standard input ends, then prints "answers N" (the answers the greedy
clients took) and ends.
"""

import socket
import sys
import threading
import time

host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (path, host, port)).encode()
batch = request * 64
stop = threading.Event()
answered = threading.Semaphore(0)
answers = [0]
lock = threading.Lock()
kinds = 48


open_sockets = set()


def connect():
    sock = socket.create_connection((host, port))
    # Little room on this side: what it does not take stays with the server.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    with lock:
        open_sockets.add(sock)
    if stop.is_set():
        sock.shutdown(socket.SHUT_RDWR)
    return sock


def close(sock):
    with lock:
        open_sockets.discard(sock)
    sock.close()


def keep_connected(serve):
    """Opens a connection and serves it with serve(sock, told), again as soon as it ends, until the crowd
    stops; told() says the client was answered (counted once)."""
    first = [True]

    def told():
        if first[0]:
            first[0] = False
            answered.release()

    while not stop.is_set():
        try:
            sock = connect()
        except ConnectionRefusedError:
            return  # the program is gone: a crowd of retries would only starve this process
        except OSError:
            continue
        try:
            serve(sock, told)
        except OSError:
            pass
        finally:
            close(sock)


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


threads = [threading.Thread(target=keep_connected, args=(serve,)) for serve in (never_reads, never_stops) for _ in range(kinds)]
for thread in threads:
    thread.start()
# A server that never answers some of them is told after two minutes rather than waited for forever.
deadline = time.monotonic() + 120
ready = 0
while ready < len(threads) and answered.acquire(timeout=max(0, deadline - time.monotonic())):
    ready += 1
print("ready" if ready == len(threads) else "%d of %d clients answered" % (ready, len(threads)), flush=True)
sys.stdin.read()
stop.set()
with lock:
    for sock in open_sockets:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
for thread in threads:
    thread.join()
print("answers %d" % answers[0], flush=True)
