#!/usr/bin/env python3
"""Probes a running `tabron --headless` as hostile and careless clients would, on loopback only.

usage: bridge_probe.py ADDRESS PID
ADDRESS is the one-time address the program printed, PID its process id. Prints one line per finding
that is wrong and "ok" when there is none; every step is bounded in time.
"""

import http.client
import json
import re
import socket
import sys
import threading
import time
import urllib.parse

address = urllib.parse.urlsplit(sys.argv[1])
pid = int(sys.argv[2])
host, port = address.hostname, address.port
origin = "http://%s:%d" % (host, port)
problems = []


def check(condition, text):
    if not condition:
        problems.append(text)


def resident_kib():
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def connection():
    return http.client.HTTPConnection(host, port, timeout=10)


# The one-time address lets the first browser in: its answer hands over the secret, sent as a header.
first = connection()
first.request("GET", address.path + "?" + address.query)
answer = first.getresponse()
handover = answer.read().decode("utf-8")
check(answer.status == 200, "the one-time address answered %d" % answer.status)
check(not answer.getheader("Set-Cookie"), "a cookie was set")
found = re.search(r"secret = '([0-9a-f]{64})'", handover)
check(found is not None, "no secret handed over: " + handover)
secret = found.group(1) if found else ""
page_path = "/WEBAPP/velmo/login/login_local.htm"


def good_client_answers():
    """A page and a bridge call of a client that holds the secret: how long both took, or None."""
    start = time.monotonic()
    client = connection()
    client.request("GET", page_path, headers={"X-Tabron-Secret": secret})
    page = client.getresponse()
    body = page.read()
    if page.status != 200 or b'name="Agency"' not in body:
        return None
    envelope = json.dumps({"run": "mainPage", "method": "trackSession", "parameter": "{}"})
    client.request("POST", "/.tabron/bridge", body=envelope,
                   headers={"X-Tabron-Secret": secret, "Origin": origin, "Content-Type": "application/json"})
    call = client.getresponse()
    reply = call.read().decode("utf-8")
    if call.status != 200 or json.loads(reply).get("state") != "1":
        return None
    return time.monotonic() - start


check(good_client_answers() is not None, "a good client is not served")
baseline = resident_kib()

# A huge body from a client without the secret (and one too large from a holder) is refused from its
# head; the server reads next to nothing of it.
for headers, expected in ((b"", b"403"), (("X-Tabron-Secret: %s\r\nOrigin: %s\r\n" % (secret, origin)).encode(), b"413")):
    probe = socket.create_connection((host, port), timeout=10)
    probe.sendall(b"POST /.tabron/bridge HTTP/1.1\r\nHost: %s:%d\r\n%sContent-Length: 536870912\r\n\r\n"
                  % (host.encode(), port, headers))
    sent = 0
    chunk = b"\0" * (1 << 20)
    try:
        while sent < (512 << 20):
            probe.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass
    try:
        status = probe.recv(64)
    except OSError:
        status = b""
    probe.close()
    check(sent < (64 << 20), "the server took %d MiB of a refused body" % (sent >> 20))
    check(status == b"" or status.startswith(b"HTTP/1.1 " + expected), "a huge body was answered %r" % status)
check(resident_kib() - baseline < 64 * 1024, "memory grew by %d KiB" % (resident_kib() - baseline))

# Eight clients that send their heads one byte a second stall nobody.
request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nX-Tabron-Secret: %s\r\n\r\n" % (page_path, host, port, secret)).encode()
ended = []
stop = threading.Event()


def slow_client():
    probe = socket.create_connection((host, port), timeout=10)
    try:
        for byte in request:
            if stop.is_set():
                break
            probe.sendall(bytes([byte]))
            time.sleep(1)
    except OSError:
        ended.append(True)  # the server gave up on it
    finally:
        probe.close()


slow = [threading.Thread(target=slow_client) for _ in range(8)]
for thread in slow:
    thread.start()
time.sleep(1.5)
took = good_client_answers()
check(took is not None and took < 2, "with eight slow clients a good client took %s s" % took)
time.sleep(8)
stop.set()
for thread in slow:
    thread.join(15)
check(len(ended) == 8, "only %d of the eight slow clients were cut off" % len(ended))

# A parameter nested 100,000 deep gets the command's failure reply.
deep = "[" * 100000 + "]" * 100000
client = connection()
client.request("POST", "/.tabron/bridge", body=json.dumps({"run": "user", "method": "create", "parameter": deep}),
               headers={"X-Tabron-Secret": secret, "Origin": origin, "Content-Type": "application/json"})
call = client.getresponse()
reply = call.read().decode("utf-8")
check(call.status == 200, "a deep parameter was answered %d" % call.status)
try:
    check(json.loads(reply).get("state") == "0", "a deep parameter was answered " + reply[:80])
except ValueError:
    check(False, "a deep parameter was answered " + reply[:80])

check(resident_kib() - baseline < 64 * 1024, "memory grew by %d KiB" % (resident_kib() - baseline))
check(good_client_answers() is not None, "a good client is not served at the end")
print("\n".join(problems) if problems else "ok")
