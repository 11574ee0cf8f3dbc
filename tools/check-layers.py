#!/usr/bin/env python3
"""Checks that every dependency in src/ points down the layer table of docs/ARCHITECTURE.md.

The table (between the `layers` markers) lists each folder of src/ from the top down, the
libraries it builds and the folders it may use. A folder may only name folders listed below
itself, so the table cannot hold a cycle. Then, for every folder:
  - each `#include "a/b.h"` of its files names itself or a folder it may use;
  - each bailo_* library its CMakeLists.txt links belongs to itself or a folder it may use;
  - each folder it includes is one its libraries link, directly or through another library
    (an include the build does not say it needs links by luck);
  - no app-side folder includes an SDL, GL, EGL, FFmpeg, curl, FreeType or dlib header;
  - no file starts a thread of its own but the worker primitive: no std::thread or
    std::jthread, no std::async (which starts one behind a future), no pthread_create or
    thrd_create.

    tools/check-layers.py [--root DIR]     exit 0: clean; 1: findings (printed); 2: bad table
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
LIBRARY = re.compile(r"\bbailo_library\(\s*(\w+)")
LINKED = re.compile(r"\bbailo_\w+")
CALL = re.compile(r"\b(bailo_library|target_link_libraries)\s*\(([^)]*)\)")
# Headers only the platform's backends may include.
THREAD = re.compile(r"\bstd::(j?thread\b(?!::)|async\b)|\b(pthread_create|thrd_create)\b")
# Where a std::thread may be started: the worker primitive alone. The workers whose wait is
# not a job queue (the HTTP client's transfer loop, the video encoder) use its WorkerThread.
THREAD_ALLOWED = {
    "platform/core/job_worker.h",
    "platform/core/job_worker.cpp",
}
SYSTEM_ONLY_IN_PLATFORM = re.compile(r"^(SDL2?/|SDL\.h|GL/|GLES|EGL/|epoxy/|libav|libsw|curl/|ft2build|freetype|dlib/)")


def read_table(doc):
    rows, inside = [], False
    with open(doc, encoding="utf-8") as f:
        for line in f:
            if "<!-- layers -->" in line:
                inside = True
            elif "<!-- /layers -->" in line:
                break
            elif inside and line.startswith("|") and "`" in line:
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                if len(cells) < 3:
                    continue
                ticks = lambda cell: re.findall(r"`([^`]+)`", cell)
                folder = ticks(cells[0])
                if len(folder) != 1:
                    continue
                rows.append((folder[0], ticks(cells[1]), ticks(cells[2])))
    return rows


def folder_of(path, folders):
    best = None
    for f in folders:
        if (path == f or path.startswith(f + "/")) and (best is None or len(f) > len(best)):
            best = f
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    doc = os.path.join(root, "docs", "ARCHITECTURE.md")
    rows = read_table(doc)
    if not rows:
        print(f"check-layers: no layer table between <!-- layers --> markers in {doc}")
        return 2

    folders = [r[0] for r in rows]
    position = {f: i for i, f in enumerate(folders)}
    owner = {}  # library -> folder
    allowed = {}
    problems = []
    for i, (folder, libs, uses) in enumerate(rows):
        for lib in libs:
            owner[lib] = folder
        expanded = set()
        for use in uses:
            # `platform/*`: every platform folder (each is listed below the app's folders).
            names = [f for f in folders if f.startswith("platform/")] if use == "platform/*" else [use]
            for name in names:
                if name not in position:
                    problems.append(f"{doc}: `{folder}` may use `{name}`, which is not in the table")
                elif position[name] <= i:
                    problems.append(f"{doc}: `{folder}` may use `{name}`, which is not below it")
                else:
                    expanded.add(name)
        allowed[folder] = expanded
    if problems:
        print("\n".join(problems))
        return 2

    links = {}  # library -> the bailo_* libraries its folder's CMakeLists.txt links
    lib_folder_links = {}  # folder -> libraries it builds
    included = {}  # folder -> {included folder: first place}
    src = os.path.join(root, "src")
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, src).replace(os.sep, "/")
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            rel = name if rel_dir == "." else f"{rel_dir}/{name}"
            here = folder_of(rel, folders)
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")) and name != "CMakeLists.txt":
                continue
            if here is None:
                if rel != "CMakeLists.txt":
                    problems.append(f"src/{rel}: its folder is not in the layer table of docs/ARCHITECTURE.md")
                continue
            may = allowed[here] | {here}
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            if name == "CMakeLists.txt":
                text = "".join(l.split("#", 1)[0] for l in lines)
                own = set(LIBRARY.findall(text)) | {"bailo_library"}
                for _, args in CALL.findall(text):
                    words = args.split()
                    if not words:
                        continue
                    target = words[0]
                    links.setdefault(target, set()).update(w for w in LINKED.findall(" ".join(words[1:])))
                for lib in own - {"bailo_library"}:
                    lib_folder_links.setdefault(here, set()).add(lib)
                for lib in sorted(set(LINKED.findall(text)) - own):
                    target = owner.get(lib)
                    if target is None:
                        problems.append(f"src/{rel}: links {lib}, which no folder of the layer table builds")
                    elif target not in may:
                        problems.append(f"src/{rel}: links {lib} of `{target}`, above or beside `{here}`")
                continue
            for number, line in enumerate(lines, 1):
                code = line.split("//", 1)[0]
                if rel not in THREAD_ALLOWED and THREAD.search(code):
                    problems.append(f"src/{rel}:{number}: starts a thread of its own ({THREAD.search(code).group(0)}); use JobWorker (platform/core/job_worker.h)")
                m = INCLUDE.match(line)
                if not m:
                    continue
                quote, header = m.groups()
                if quote == "<":
                    if not here.startswith("platform/") and SYSTEM_ONLY_IN_PLATFORM.match(header):
                        problems.append(f"src/{rel}:{number}: includes <{header}>, which only the platform's backends may")
                    continue
                target = folder_of(header, folders)
                if target is not None and target != here:
                    included.setdefault(here, {}).setdefault(target, f"src/{rel}:{number}")
                if target is not None and target not in may:
                    problems.append(f"src/{rel}:{number}: includes \"{header}\" of `{target}`, above or beside `{here}`")
    for folder, targets in sorted(included.items()):
        own = lib_folder_links.get(folder)
        if not own:
            continue  # a folder without a library of its own (none today) links nothing
        reach, todo = set(), list(own)
        while todo:
            lib = todo.pop()
            if lib in reach:
                continue
            reach.add(lib)
            todo.extend(links.get(lib, ()))
        reached = {owner[l] for l in reach if l in owner}
        for target, place in sorted(targets.items()):
            if target in allowed[folder] and target not in reached:
                problems.append(f"{place}: uses `{target}`, which no library of `{folder}` links (add it in src/{folder}/CMakeLists.txt)")
    if problems:
        print("\n".join(problems))
        print(f"check-layers: {len(problems)} dependencies run against the layer table of docs/ARCHITECTURE.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
