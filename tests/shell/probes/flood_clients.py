"""What the probes that crowd a running `tabron --headless` share: clients that each connect, are served
by a function of the probe, and come back as soon as the server closes them, until the crowd ends."""

import socket
import threading
import time


class Crowd:
    def __init__(self, host, port, receive_buffer=0):
        self.host, self.port = host, port
        # Little room on a client's side keeps what it does not take with the server.
        self.receive_buffer = receive_buffer
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.open_sockets = set()
        self.standing = threading.Semaphore(0)
        self.threads = []

    def connect(self):
        sock = socket.create_connection((self.host, self.port), timeout=30)
        if self.receive_buffer:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.receive_buffer)
        with self.lock:
            self.open_sockets.add(sock)
        if self.stop.is_set():
            sock.shutdown(socket.SHUT_RDWR)
        return sock

    def forget(self, sock):
        with self.lock:
            self.open_sockets.discard(sock)
        sock.close()

    def keep_coming(self, serve):
        """Connects and serves the connection with serve(sock, ready), again as soon as it ends, until the
        crowd ends; ready() says the client stands (counted once)."""
        first = [True]

        def ready():
            if first[0]:
                first[0] = False
                self.standing.release()

        while not self.stop.is_set():
            try:
                sock = self.connect()
            except ConnectionRefusedError:
                return  # the program is gone: a crowd of retries would only starve this process
            except OSError:
                continue
            try:
                serve(sock, ready)
            except OSError:
                pass
            finally:
                self.forget(sock)

    def start(self, serve, count):
        threads = [threading.Thread(target=self.keep_coming, args=(serve,)) for _ in range(count)]
        self.threads += threads
        for thread in threads:
            thread.start()

    def stand(self, wait=300):
        """"ready" once every client stands, else how many did within the wait (a guard against a server
        that never serves some of them)."""
        deadline = time.monotonic() + wait
        stood = 0
        while stood < len(self.threads) and self.standing.acquire(timeout=max(0, deadline - time.monotonic())):
            stood += 1
        return "ready" if stood == len(self.threads) else "%d of %d clients stood" % (stood, len(self.threads))

    def end(self):
        self.stop.set()
        with self.lock:
            for sock in self.open_sockets:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        for thread in self.threads:
            thread.join()
