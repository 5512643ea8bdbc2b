#!/usr/bin/python3
"""What each library adds to a linked program, section by section.

    size_breakdown.py NM PROGRAM.map PROGRAM.full.exe [LIBRARY.a ...]
                      [--baseline BASELINE.map]

Reads GNU ld's link map (-Map) of a program and sums the input sections that
ended up in each output section by the archive they came from, after the
linker dropped what nothing reached. The project's own libraries are
optimised together at link time, so the map shows them only as the link-time
compiler's output; their part is split again by the symbols each library
defines (NM of the libraries, NM --size-sort of the unstripped program).
What has no symbol of its own there (unwinding tables, unnamed constants)
stays on the row "link-time output without symbols". With --baseline, a
column gives each row's difference to the baseline program.

    size_breakdown.py --largest N NM PROGRAM.full.exe BASELINE.full.exe

prints the N largest symbols of the program that the baseline lacks.
"""

import collections
import os
import re
import subprocess
import sys

SECTIONS = (".text", ".rdata", ".data", ".eh_frame", ".bss", ".idata", ".rsrc", ".reloc",
            ".CRT", ".tls")
INPUT = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
# Names as the linker sees them, less what link-time optimisation appends.
CLONE = re.compile(r"\.(lto_priv|constprop|isra|part|cold)\.\d+.*$")
# nm's symbol types by the output section they live in.
TYPE_SECTION = {"t": ".text", "r": ".rdata", "d": ".data", "b": ".bss"}
LTO_OUTPUT = "link-time output without symbols"


# Inputs that the map names by the linker's own words.
RENAMED = {"objects.a": "resources (skin, icon, version)", "dll stuff": "base relocations"}


def library_of(source):
    member = re.match(r"(.*)\((.*)\)$", source)
    path = member.group(1) if member else source
    name = os.path.basename(path)
    if ".ltrans" in name:
        return LTO_OUTPUT
    return RENAMED.get(name, name)


def read_map(path):
    totals = collections.defaultdict(collections.Counter)
    output = None
    started = False
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                started = True
                continue
            if not started:
                continue
            if line.startswith("."):
                output = line.split()[0]
                continue
            m = INPUT.match(line)
            if m is None or output not in SECTIONS:
                continue
            size = int(m.group(3), 16)
            source = m.group(4).strip()
            if size == 0 or source.startswith(("LONG ", "*")):
                continue
            totals[library_of(source)][output] += size
    return totals


def symbols(nm, path):
    out = subprocess.run([nm, "--size-sort", "-S", path], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2].lower() in TYPE_SECTION:
            yield int(parts[1], 16), parts[2].lower(), CLONE.sub("", parts[3])


def split_lto(nm, totals, program, libraries):
    owner = {}
    for lib in libraries:
        # Objects carry no symbol sizes: only the names are taken from them.
        out = subprocess.run([nm, "--defined-only", lib], capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[1].lower() in TYPE_SECTION:
                owner.setdefault(CLONE.sub("", parts[2]), os.path.basename(lib))
    if LTO_OUTPUT not in totals:
        return
    for size, kind, name in symbols(nm, program):
        lib = owner.get(name)
        section = TYPE_SECTION[kind]
        if lib is None or totals[LTO_OUTPUT][section] < size:
            continue
        totals[LTO_OUTPUT][section] -= size
        totals[lib][section] += size


def largest(count, nm, program, baseline):
    def listing(path):
        out = subprocess.run([nm, "--size-sort", "-S", "-C", path], capture_output=True,
                             text=True, check=True).stdout
        for line in out.splitlines():
            parts = line.split(None, 3)
            if len(parts) == 4 and parts[2].lower() in TYPE_SECTION:
                yield int(parts[1], 16), parts[3]
    known = {name for _, name in listing(baseline)}
    rows = sorted((size, name) for size, name in listing(program) if name not in known)
    for size, name in rows[-count:]:
        print("%7d %s" % (size, name[:140]))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--largest"] and len(args) == 5:
        largest(int(args[1]), *args[2:])
        return
    baseline = None
    if "--baseline" in args:
        i = args.index("--baseline")
        baseline = read_map(args[i + 1])
        del args[i:i + 2]
    if len(args) < 3:
        sys.exit(__doc__)
    nm, map_path, program = args[:3]
    totals = read_map(map_path)
    split_lto(nm, totals, program, args[3:])
    shown = [s for s in SECTIONS if any(totals[lib][s] for lib in totals)]
    head = "%-34s %9s" % ("library", "total") + "".join(" %9s" % s for s in shown)
    if baseline is not None:
        head += " %10s" % "vs base"
    print(head)
    for lib in sorted(totals, key=lambda lib: -sum(totals[lib].values())):
        total = sum(totals[lib].values())
        if total == 0:
            continue
        line = "%-34s %9d" % (lib[:34], total) + "".join(" %9d" % totals[lib][s] for s in shown)
        if baseline is not None:
            line += " %+10d" % (total - sum(baseline.get(lib, {}).values()))
        print(line)
    whole = sum(sum(c.values()) for c in totals.values())
    line = "%-34s %9d" % ("all", whole) + "".join(
        " %9d" % sum(totals[lib][s] for lib in totals) for s in shown)
    if baseline is not None:
        line += " %+10d" % (whole - sum(sum(c.values()) for c in baseline.values()))
    print(line)


if __name__ == "__main__":
    main()
