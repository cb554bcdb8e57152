#!/usr/bin/env python3
"""Checks that the folders of src/core include each other in one direction only.

Every folder has a place in LAYERS, lowest first. A file may include headers of its own folder and
of the folders listed before it; an include of a folder listed after it, or of a folder that is not
listed, is an error. Circles between folders (direct or through others) are reported with the
folders they pass through.

What differs between systems lives in base/ alone: a file of another folder that includes a
system's own header (<unistd.h>, <windows.h>, ...) or asks which system it is built for (_WIN32,
__linux__, ...) is an error too.

usage: check_layers.py <src/core> [--stamp FILE] [--warn-only]
       check_layers.py --self-test
"""

import argparse
import pathlib
import re
import sys
import tempfile

# The one list of the core's folders, lowest first.
LAYERS = [
    "base",         # logger, files, ZIP, child processes, platform: no knowledge of games (formerly shell/)
    "targets",      # the targets and what each offers; the settings of a run
    "collections",  # collection layouts and detection, game index, picture caches, downloads, UI strings
    "metadata",     # metadata store, genres, gamelist writer, games' output names
    "mapping",      # keyboard-to-joypad table, pad mapping files
    "game",         # the game context the per-game steps read
    "dosbox",       # DOSBox configuration, launch-script conversion, command rewriting
    "mister",       # MiSTer game conversion, TDL index
    "finishing",    # each target's own finishing of a game and of a run
    "run",          # the request, the shared game loop, archive lookup, launch-path check
    "converters",   # each collection's converter, the choice of converter, the plan
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')
# The folder where the system's own headers and the questions of which system it is may appear.
PLATFORM_FOLDER = "base"
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<(unistd|fcntl|pwd|poll|spawn|dirent|iconv|dlfcn|windows|io|direct|shlobj|winbase)\.h>'
    r'|^\s*#\s*include\s+<sys/')
SYSTEM_QUESTION = re.compile(r'\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|__MINGW32__|_MSC_VER)\b')


def system_specifics(core):
    """Places outside the platform folder that include a system header or ask for the system."""
    problems = []
    for path in sorted(core.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(core)
        if relative.parts[0] == PLATFORM_FOLDER:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if SYSTEM_HEADER.match(line) or SYSTEM_QUESTION.search(line.split("//")[0]):
                problems.append(f"{relative}:{number}: {line.strip()}: what differs between systems "
                                f"belongs in {PLATFORM_FOLDER}/ (base/platform.h)")
    return problems


def include_graph(core):
    """folder -> {included folder: [(file, line number, include text)]}"""
    graph = {}
    for path in sorted(core.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(core).parts[0]
        edges = graph.setdefault(folder, {})
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) == folder:
                continue
            edges.setdefault(match.group(1), []).append((path.relative_to(core), number, line.strip()))
    return graph


def circles(graph):
    """Each circle between folders once, as the list of folders it passes through."""
    found = []
    seen = set()

    def walk(start, folder, trail):
        for target in sorted(graph.get(folder, {})):
            if target == start:
                circle = trail + [start]
                key = frozenset(circle)
                if key not in seen:
                    seen.add(key)
                    found.append(circle)
            elif target not in trail and target > start:
                walk(start, target, trail + [target])

    for start in sorted(graph):
        walk(start, start, [start])
    return found


def check(core, layers):
    """The problems of the tree, one text each."""
    graph = include_graph(core)
    rank = {folder: position for position, folder in enumerate(layers)}
    problems = []
    for folder in sorted(graph):
        if folder not in rank:
            problems.append(f"{folder}/: a folder of the core that {pathlib.Path(__file__).name} does not place")
            continue
        for target, places in sorted(graph[folder].items()):
            if target not in rank:
                problems.append(f"{folder}/ includes {target}/, which is not a placed folder of the core")
            elif rank[target] > rank[folder]:
                file, number, text = places[0]
                more = f" (and {len(places) - 1} more)" if len(places) > 1 else ""
                problems.append(f"{file}:{number}: {text}: {folder}/ may not include {target}/, "
                                f"which lies above it{more}")
    for circle in circles(graph):
        problems.append("circle between folders: " + " -> ".join(circle))
    problems.extend(system_specifics(core))
    return problems


def self_test():
    """Runs the checker over small trees made here; answers 0 when it judged each one right."""
    cases = [
        # (files: path -> text, problems expected)
        ({"low/a.h": "", "high/b.cpp": '#include "low/a.h"\n'}, []),
        ({"low/a.h": '#include "high/b.h"\n', "high/b.h": ""}, ["low/ may not include high/"]),
        ({"low/a.h": '#include "mid/c.h"\n', "mid/c.h": '#include "high/b.h"\n',
          "high/b.h": '#include "low/a.h"\n'},
         ["circle between folders: high -> low -> mid -> high"]),
        ({"other/x.cpp": ""}, ["other/: a folder of the core"]),
        ({"low/a.cpp": '#include "nowhere/x.h"\n'}, ["low/ includes nowhere/"]),
        ({"low/a.cpp": '#include <unistd.h>\n'}, ["low/a.cpp:1: #include <unistd.h>"]),
        ({"low/a.cpp": '#include <sys/stat.h>\n'}, ["low/a.cpp:1: #include <sys/stat.h>"]),
        ({"low/a.cpp": 'int x;\n#ifdef _WIN32\n#endif\n'}, ["low/a.cpp:2: #ifdef _WIN32"]),
        ({"base/a.cpp": '#include <windows.h>\n#ifdef _WIN32\n#endif\n'}, []),
        ({"low/a.cpp": '#include <unistd_like.h>\n// no _WIN32 here\n'}, []),
    ]
    failed = 0
    for number, (files, expected) in enumerate(cases, 1):
        with tempfile.TemporaryDirectory() as folder:
            core = pathlib.Path(folder)
            for name, text in files.items():
                (core / name).parent.mkdir(parents=True, exist_ok=True)
                (core / name).write_text(text)
            problems = check(core, ["base", "low", "mid", "high"])
            missing = [e for e in expected if not any(e in p for p in problems)]
            if missing or (not expected and problems) or len(problems) < len(expected):
                failed += 1
                print(f"case {number}: expected {expected}, got {problems}", file=sys.stderr)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("core", type=pathlib.Path, nargs="?")
    parser.add_argument("--stamp", type=pathlib.Path)
    parser.add_argument("--warn-only", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.core is None:
        parser.error("the core folder is missing")

    problems = check(args.core, LAYERS)
    for problem in problems:
        print(("warning: " if args.warn_only else "error: ") + problem, file=sys.stderr)
    if problems and not args.warn_only:
        print("allowed order, lowest first: " + " < ".join(LAYERS), file=sys.stderr)
        return 1
    if args.stamp:
        args.stamp.parent.mkdir(parents=True, exist_ok=True)
        args.stamp.write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
