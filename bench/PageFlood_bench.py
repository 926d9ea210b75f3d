#!/usr/bin/env python3
"""A logged-in page's calls timed beside floods of another user of the machine (the probes of the
headless tests: tests/shell/probes/flood_probe.py), against a headless run started as on a desktop
(1,024 files). For each flood: the page's slowest and median call of COUNT made while the flood stands,
and the program's memory before, at the flood's end, and once it has gone.

usage: bench/PageFlood_bench.py [COUNT [KIND...]]   (after the build; TABRON_BIN and TABRON_APPDATA as for
the page tests, else build/app/tabron and build/appdata; every kind of flood when none is named)
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
binary = os.environ.get("TABRON_BIN", os.path.join(root, "build/app/tabron"))
appdata = os.environ.get("TABRON_APPDATA", os.path.join(root, "build/appdata"))
count = int(sys.argv[1]) if len(sys.argv) > 1 else 30
kinds = sys.argv[2:] or ["pipelined", "broken", "slow-heads", "slow-readers"]
probes = os.path.join(root, "tests/shell/probes")
sys.dont_write_bytecode = True
sys.path.insert(0, probes)
from page_calls import time_calls  # noqa: E402
script = "/WEBAPP/velmo/common/lib/chart/chart.umd.js"
other = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []


def resident_mb(pid, field="VmRSS:"):
    """The program's memory now (or at its peak so far, for VmHWM:)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1]) / 1024
    return 0


def post(origin, secret, body):
    request = urllib.request.Request(origin + "/.tabron/bridge", data=json.dumps(body).encode(), method="POST",
                                     headers={"X-Tabron-Secret": secret, "Origin": origin,
                                              "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return answer.read().decode("utf-8")


home = tempfile.mkdtemp()
shutil.copytree(appdata, home, dirs_exist_ok=True)
program = subprocess.Popen(["sh", "-c", 'ulimit -S -n 1024 && exec "$0" --home "$1" --headless', binary, home],
                           stdout=subprocess.PIPE, text=True)
try:
    line = program.stdout.readline().strip()
    found = re.match(r"(http://(127\.\d+\.\d+\.\d+):(\d+))/", line)
    origin, host, port = found.group(1), found.group(2), int(found.group(3))
    handover = urllib.request.urlopen(line, timeout=60).read().decode("utf-8")
    secret = re.search(r"secret = '([0-9a-f]{64})'", handover).group(1)
    post(origin, secret, {"run": "login", "method": "login_local",
                          "parameter": json.dumps({"login_Name": "system", "login_Pwd": "system"})})
    quiet = time_calls(host, port, secret, count)
    print("no flood: median %.1f ms, slowest %.1f ms; memory %.0f MB" %
          (statistics.median(quiet), max(quiet), resident_mb(program.pid)), flush=True)
    for kind in kinds:
        before = resident_mb(program.pid)
        flood = subprocess.Popen(other + [sys.executable, os.path.join(probes, "flood_probe.py"), kind, host,
                                          str(port), script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = flood.stdout.readline().strip()
        try:
            times, failed = time_calls(host, port, secret, count), None
        except RuntimeError as failure:
            times, failed = None, failure
        during = resident_mb(program.pid)
        flood.stdin.close()
        told = flood.stdout.readline().strip()
        flood.wait()
        time.sleep(3)
        after = resident_mb(program.pid)
        if times is None:
            print("%s (%s): %s" % (kind, ready, failed), flush=True)
            continue
        print("%s (%s, %s): median %.1f ms, slowest %.1f ms; memory %.0f / %.0f / %.0f MB (before / during / "
              "3 s after), peak so far %.0f MB" % (kind, ready, told, statistics.median(times), max(times), before,
                                                 during, after, resident_mb(program.pid, "VmHWM:")),
              flush=True)
finally:
    program.terminate()
    program.wait()
    shutil.rmtree(home, ignore_errors=True)
