#!/usr/bin/env python3
"""A logged-in page's calls to a running `tabron --headless`, as a browser makes them: one kept-alive
connection, idle between its calls, never opened again behind the page's back.

usage: page_calls.py HOST PORT SECRET COUNT
Makes COUNT calls of the user's name a third of a second apart; prints "ok COUNT, the slowest N ms" when
each was answered with the user's name, else the first failure.
"""

import http.client
import json
import sys
import time


def time_calls(host, port, secret, count):
    """Each call's time in ms; raises RuntimeError naming the first call that failed."""
    origin = "http://%s:%d" % (host, port)
    body = json.dumps({"run": "mainPage", "method": "findUserName", "parameter": "{}"})
    headers = {"X-Tabron-Secret": secret, "Origin": origin, "Content-Type": "application/json"}
    # A page that waited this long would be taken for a program that hangs; the answer is due far sooner.
    connection = http.client.HTTPConnection(host, port, timeout=120)
    times = []
    for call in range(count):
        start = time.monotonic()
        try:
            connection.request("POST", "/.tabron/bridge", body=body, headers=headers)
            answer = connection.getresponse()
            reply = answer.read().decode("utf-8")
        except (OSError, http.client.HTTPException) as failure:
            raise RuntimeError("call %d failed: %r" % (call + 1, failure))
        if answer.status != 200 or "system" not in reply:
            raise RuntimeError("call %d answered %d: %s" % (call + 1, answer.status, reply[:200]))
        times.append((time.monotonic() - start) * 1000)
        time.sleep(1 / 3)
    return times


if __name__ == "__main__":
    host, port, secret, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    try:
        times = time_calls(host, port, secret, count)
    except RuntimeError as failure:
        print(failure, flush=True)
        sys.exit(1)
    print("ok %d, the slowest %d ms" % (count, max(times)), flush=True)
