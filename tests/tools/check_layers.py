#!/usr/bin/env python3
"""Checks that the #include graph between the top-level folders runs one way.

Each folder belongs to a layer and may include its own files and those of lower layers only:

    resources                  the built-in text tables
    services                   posting layer, prompts, status routing, text store, file helpers
    settings, plugins          profile store, key table, naming patterns; the encoder plug-in
                               (which compiles the file helpers in) and its ABI header
    cdrom                      the CD layer
    accuraterip                the AccurateRip database (the grab checks its rips there)
    grab, cddb, musicbrainz    audio extraction; the CDDB client; the MusicBrainz client
    ui                         the Qt program
    tools, tests, bench,       on top: they may use everything, one another too (tools/ holds
    fuzz, po                   the catalogue compiler too, fuzz/ the fuzz targets)

So the core never includes ui/, and no circle can form. The core folders include no Qt header
either. Prints each offending include and exits 1; exits 0 when the graph is clean.

    python3 tests/tools/check_layers.py [--root DIR]
"""

import argparse
import os
import re
import subprocess
import sys

LAYERS = [
    {"resources"},
    {"services"},
    {"settings", "plugins"},
    {"cdrom"},
    {"accuraterip"},
    {"grab", "cddb", "musicbrainz"},
    {"ui"},
    {"tools", "tests", "bench", "fuzz", "po"},
]
TOP = len(LAYERS) - 1
CORE = {"resources", "services", "settings", "cdrom", "grab", "cddb", "accuraterip", "musicbrainz"}
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(folder):
    for index, members in enumerate(LAYERS):
        if folder in members:
            return index
    return None


def tracked_sources(root):
    """The sources git knows (tracked or new and not ignored); every file when it is no checkout."""
    try:
        out = subprocess.run(
            ["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True, text=True).stdout
        files = [f for f in out.splitlines() if f.endswith(SOURCES)]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            for name in names:
                if name.endswith(SOURCES):
                    files.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(f for f in files if os.path.isfile(os.path.join(root, f)) and "/" in f)


def resolve(name, including, files):
    """The tracked file a quoted include names: beside the including file, from the root (the
    project's include directory), or else the one file anywhere with that path ending (a test
    library's own include directory). None when nothing in the tree matches."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if beside in files:
        return beside
    if name in files:
        return name
    ending = [f for f in files if f.endswith("/" + name)]
    return ending[0] if len(ending) == 1 else None


def find_circle(edges):
    """One circle of the folder graph as a list of folders, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for target in sorted(edges.get(node, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def check(root):
    files = tracked_sources(root)
    known = set(files)
    problems = []
    edges = {}
    for path in files:
        folder = path.split("/", 1)[0]
        mine = layer_of(folder)
        if mine is None:
            problems.append(f"{path}: folder {folder}/ has no layer in {sys.argv[0]}")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            lines = source.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"{path}:{number}"
            if kind == "<":
                if folder in CORE and re.match(r"Qt|Q[A-Z]", name):
                    problems.append(f"{where}: the core includes the Qt header <{name}>")
                continue
            target = resolve(name, path, known)
            if target is None:
                problems.append(f'{where}: "{name}" is no file of the tree')
                continue
            other = target.split("/", 1)[0]
            if other == folder:
                continue
            edges.setdefault(folder, set()).add(other)
            theirs = layer_of(other)
            if theirs is None or (theirs >= mine and mine != TOP):
                problems.append(f'{where}: {folder}/ includes "{name}" of {other}/, '
                                f"which is not below it")
    circle = find_circle(edges)
    if circle:
        problems.append("circle of includes: " + " -> ".join(circle))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(here)))
    args = parser.parse_args()
    problems = check(os.path.abspath(args.root))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers")
        return 1
    print("includes run one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
