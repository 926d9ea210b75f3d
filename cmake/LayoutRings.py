#!/usr/bin/env python3
"""No file of src/ needs a file that needs it back.

Two graphs, each checked on its own. In the first, a unit (X.h with X.cpp) needs another when one of
its files includes the other's header. In the second, an object file needs another when it uses a
symbol the other defines (nm on the objects the build made; a unit is named by its object's source).
Each ring (a strongly connected set) is named with one road round it, each step with its include or
symbol, and the check fails. The graphs stay apart: a .cpp that defines what another unit's header
declares (one unit's code in two files) is no ring of files.

Only strong definitions count: an inline function or a template instance defined in a header is weak
in every object that uses it and ties nobody to anybody. Objects the build generated (the Qt meta
object code) define members of our classes: those go to the unit that declares the class, and what
the generated code uses is its class's own business. Any other object that is no file's of the source
folder (a unity build's) fails the check rather than hide whose symbol is whose.

Run by the test LayoutNoRings:
  LayoutRings.py --root <project> --source <folder holding the units> [--objects <file of object paths>]
                 [--tolerate [RING ...]]
A ring listed in TOLERATED_RINGS (or given by --tolerate, which replaces that list: "includes" or
"symbols", then its units) is reported but passes; a tolerated ring that no longer stands exactly so
fails, so the list cannot outlive its ring.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

# The rings the work under way has not broken yet: the graph, then the exact set of its units. Empty it
# as they go.
TOLERATED_RINGS = []

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A class defined (not declared) at file scope: its name, then bases or the body.
CLASS = re.compile(r'^\s*(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?[:{]', re.M)
# Strong definitions of an external symbol; W, V, u (weak, unique) are copies any user may hold.
STRONG = set("TDBRCi")
# nm -A: "<object>: [address] <kind> <symbol>"
NM_LINE = re.compile(r"^(.*?\.o):\s*(?:[0-9a-fA-F]+\s+)?(\S)\s+(\S+)$")


def Unit(path):
    return os.path.splitext(path)[0]


def ReadSourceFiles(source):
    files = []
    for folder, _, names in os.walk(source):
        for name in names:
            if name.endswith((".h", ".cpp")):
                files.append(os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/"))
    return sorted(files)


def AddIncludeNeeds(source, files, needs):
    known = set(files)
    for file in files:
        with open(os.path.join(source, file), encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(file), target)).replace(os.sep, "/")
                for candidate in (target, beside):
                    if candidate in known:
                        if Unit(candidate) != Unit(file):
                            needs[Unit(file)].setdefault(Unit(candidate), 'includes "%s"' % target)
                        break


def ReadClassUnits(source, files):
    owners = {}
    for file in files:
        if file.endswith(".h"):
            with open(os.path.join(source, file), encoding="utf-8", errors="replace") as text:
                for name in CLASS.findall(text.read()):
                    owners.setdefault(name, Unit(file))
    return owners


def MangledClass(symbol):
    # _ZN[K]<length><class>...: a member of a class at file scope.
    match = re.match(r"_ZN[KVrO]*(\d+)", symbol)
    if not match:
        return None
    start = match.end()
    return symbol[start:start + int(match.group(1))]


def ObjectUnit(path, root, source):
    # The build names an object after its source: <target>.dir/<source path from the root>.o
    match = re.search(r"\.dir/(?:\./)?(.+)\.o$", path.replace(os.sep, "/"))
    if not match:
        return None
    prefix = os.path.relpath(source, root).replace(os.sep, "/") + "/"
    relative = match.group(1)
    return Unit(relative[len(prefix):]) if relative.startswith(prefix) else None


def AddSymbolNeeds(objects, root, source, files, needs):
    result = subprocess.run(["nm", "-g", "-A", "--no-sort"] + objects, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("rings: nm failed: " + result.stderr.strip())
    owners = None
    definers = {}
    uses = collections.defaultdict(list)
    for line in result.stdout.splitlines():
        match = NM_LINE.match(line)
        if not match:
            continue
        path, kind, symbol = match.groups()
        unit = ObjectUnit(path, root, source)
        if unit is None:
            if "/cmake_pch" in path:
                continue  # a precompiled header's object defines nothing of ours
            if "_autogen/" not in path:
                # A unity build's object, say, would hide whose symbol is whose.
                sys.exit("rings: %s is the object of no file of %s" % (path, source))
            # Generated code: its definitions belong to the class it was generated for.
            if kind not in STRONG:
                continue
            if owners is None:
                owners = ReadClassUnits(source, files)
            unit = owners.get(MangledClass(symbol))
            if unit is not None:
                definers.setdefault(symbol, unit)
        elif kind in STRONG:
            definers.setdefault(symbol, unit)
        elif kind == "U":
            uses[unit].append(symbol)
    for unit, symbols in uses.items():
        for symbol in symbols:
            definer = definers.get(symbol)
            if definer is not None and definer != unit:
                needs[unit].setdefault(definer, symbol)


def FindRings(needs):
    # Tarjan's strongly connected sets, without recursion.
    index, low, stack, on, rings = {}, {}, [], set(), []
    counter = 0
    for start in sorted(needs):
        if start in index:
            continue
        work = [(start, iter(sorted(needs.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on.add(child)
                    work.append((child, iter(sorted(needs.get(child, {})))))
                elif child in on:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                ring = []
                while True:
                    member = stack.pop()
                    on.discard(member)
                    ring.append(member)
                    if member == node:
                        break
                if len(ring) > 1:
                    rings.append(frozenset(ring))
    return rings


def FindRoad(needs, ring):
    # The shortest road from the ring's first unit round and back, inside the ring.
    first = min(ring)
    before = {}
    frontier = [first]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(needs.get(node, {})):
                if child not in ring or child in before:
                    continue
                before[child] = node
                if child == first:
                    road = [first]
                    while True:
                        road.append(before[road[-1]])
                        if road[-1] == first:
                            return list(reversed(road))
                following.append(child)
        frontier = following
    return [first]


def Demangle(symbols):
    if not symbols:
        return {}
    result = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True)
    names = result.stdout.splitlines() if result.returncode == 0 else []
    return dict(zip(symbols, names)) if len(names) == len(symbols) else {s: s for s in symbols}


def DescribeRing(needs, ring):
    road = FindRoad(needs, ring)
    steps = [(road[i], road[i + 1], needs[road[i]][road[i + 1]]) for i in range(len(road) - 1)]
    names = Demangle([why for _, _, why in steps if not why.startswith("includes ")])
    lines = ["  " + " ".join(sorted(ring))]
    for unit, other, why in steps:
        lines.append("    %s -> %s: %s" % (unit, other, names.get(why, why)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description="No unit of the source folder needs one that needs it back.")
    parser.add_argument("--root", required=True, help="the project's folder (the build names objects from it)")
    parser.add_argument("--source", required=True, help="the folder holding the units")
    parser.add_argument("--objects", help="a file listing the object files, one a line")
    parser.add_argument("--tolerate", nargs="*", help="the tolerated rings, each its units split by spaces")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    source = os.path.abspath(arguments.source)
    tolerated = TOLERATED_RINGS if arguments.tolerate is None else arguments.tolerate
    tolerated = {(entry.split()[0], frozenset(entry.split()[1:])) for entry in tolerated if entry.split()}
    for kind, _ in tolerated:
        if kind not in ("includes", "symbols"):
            sys.exit('rings: a tolerated ring begins with "includes" or "symbols", not "%s"' % kind)

    files = ReadSourceFiles(source)
    if not files:
        sys.exit("rings: no source files in " + source)
    graphs = {"includes": collections.defaultdict(dict)}
    AddIncludeNeeds(source, files, graphs["includes"])
    if arguments.objects:
        with open(arguments.objects, encoding="utf-8") as listing:
            objects = [line.strip() for line in listing if line.strip()]
        missing = [path for path in objects if not os.path.isfile(path)]
        if missing or not objects:
            sys.exit("rings: the objects are not built (%s): build first" % (missing[:1] or "none listed"))
        graphs["symbols"] = collections.defaultdict(dict)
        AddSymbolNeeds(objects, root, source, files, graphs["symbols"])

    faults = 0
    for kind, needs in graphs.items():
        for ring in sorted(FindRings(needs), key=lambda ring: sorted(ring)):
            if (kind, ring) in tolerated:
                print("rings: tolerated until it is broken, by %s:\n%s" % (kind, DescribeRing(needs, ring)))
                tolerated.discard((kind, ring))
                continue
            faults += 1
            print("rings: by %s, each of these units needs the next and the last the first:\n%s"
                  % (kind, DescribeRing(needs, ring)))
    for kind, ring in sorted(tolerated, key=lambda entry: (entry[0], sorted(entry[1]))):
        faults += 1
        print("rings: a tolerated ring no longer stands so (take it from TOLERATED_RINGS, cmake/LayoutRings.py): "
              "%s %s" % (kind, " ".join(sorted(ring))))
    if faults:
        print("rings: %d fault(s), each named above" % faults)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
