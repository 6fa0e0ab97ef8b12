#!/usr/bin/env python3
"""Fails when a desktop source includes a header against the direction of dependencies.

The desktop shell's folders form layers, each of which may include only from itself and
the layers before it:

    core  <-  platform interfaces  <-  features  <-  lib  <-  app

- core/: results, clocks, state records, the service interfaces.
- platform/*.hpp: one interface per facility.
- features (tray/, idle/, timer/, auth_deeplink/, self_heal/, shortcut/, assets/): the
  platform-independent logic; a feature may use another one, but never in a cycle.
- lib/: start-up, the bridge, the commands.
- app/: the composition root and the entry points.

The backends (platform/linux/, platform/windows/, platform/sim/) use core, the platform
interfaces and the features' logic, never lib/, app/ or another backend. Only an entry
point (app/<os>/) includes its own backend. Tests outside desktop/src may include
anything.

Usage: check-include-direction.py [desktop directory]   (default: desktop/ beside scripts/)
"""

import os
import re
import sys

LAYERS = ["core", "platform", "feature", "lib", "app"]
FEATURES = {"tray", "idle", "timer", "auth_deeplink", "self_heal", "shortcut", "assets"}
BACKENDS = {"linux", "windows", "sim"}
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cpp.in", ".hpp.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
DIRECTION = "core <- platform interfaces <- features <- lib <- app"


class Place:
    """Where a file under desktop/src sits: its layer, feature and backend, if any."""

    def __init__(self, layer, folder, backend=None):
        self.layer = layer
        self.folder = folder
        self.backend = backend

    def describe(self):
        if self.backend is not None and self.layer == "platform":
            return f"the {self.backend} backend (platform/{self.backend}/)"
        if self.backend is not None:
            return f"the {self.backend} entry point (app/{self.backend}/)"
        if self.layer == "feature":
            return f"the feature folder {self.folder}/"
        if self.layer == "platform":
            return "the platform interfaces (platform/)"
        return f"{self.folder}/"


def place_of(relative):
    """The place of a path relative to desktop/src, or None for an unknown folder."""
    parts = relative.split("/")
    if len(parts) < 2:
        return None
    top = parts[0]
    if top == "core":
        return Place("core", top)
    if top == "platform":
        if len(parts) > 2 and parts[1] in BACKENDS:
            return Place("platform", top, backend=parts[1])
        if len(parts) > 2:
            return None
        return Place("platform", top)
    if top in FEATURES:
        return Place("feature", top)
    if top == "lib":
        return Place("lib", top)
    if top == "app":
        if len(parts) > 2 and parts[1] in BACKENDS:
            return Place("app", top, backend=parts[1])
        return Place("app", top)
    return None


def violation(source, target):
    """Why `source` must not include `target` (both places), or None when it may."""
    rank = LAYERS.index
    if target.backend is not None and target.layer == "platform":
        # A backend: only itself, its own entry point, and nothing else.
        if source.backend == target.backend:
            return None
        if source.layer == "platform" and source.backend is not None:
            return f"{source.describe()} must not include another backend"
        return f"{source.describe()} must not include {target.describe()}; only app/{target.backend}/ may"
    if source.backend is not None and source.layer == "platform":
        # A backend may use core, the platform interfaces and the features' logic.
        if rank(target.layer) <= rank("feature"):
            return None
        return f"{source.describe()} must not include {target.folder}/ ({DIRECTION})"
    if rank(target.layer) < rank(source.layer):
        return None
    if rank(target.layer) > rank(source.layer):
        return f"{source.describe()} must not include {target.describe()} ({DIRECTION})"
    return None


def sources(desktop):
    for folder, directories, files in os.walk(desktop):
        directories[:] = sorted(d for d in directories if d not in ("third_party", "build", "node_modules")
                                and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def resolve(desktop_src, including_file, name):
    """The included file relative to desktop/src, or None when it is not one of ours."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including_file), name))
    if os.path.exists(beside):
        relative = os.path.relpath(beside, desktop_src)
        return None if relative.startswith("..") else relative.replace(os.sep, "/")
    for candidate in (name, name + ".in"):
        if os.path.exists(os.path.join(desktop_src, candidate)):
            return name
    if place_of(name) is not None:
        return name  # a folder of ours, but no such file: still subject to the rules
    return None


def feature_cycles(edges):
    """Every feature-to-feature include edge that lies on a cycle."""
    def reaches(start, goal):
        seen, stack = set(), [start]
        while stack:
            node = stack.pop()
            if node == goal:
                return True
            if node not in seen:
                seen.add(node)
                stack.extend(edges.get(node, {}))
        return False

    found = []
    for source, targets in sorted(edges.items()):
        for target, where in sorted(targets.items()):
            if reaches(target, source):
                found.append((source, target, where))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    desktop = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "desktop"))
    desktop_src = os.path.join(desktop, "src")
    if not os.path.isdir(desktop_src):
        print(f"check-include-direction: no {desktop_src}", file=sys.stderr)
        return 2

    problems = []
    feature_edges = {}
    checked = 0
    for path in sources(desktop):
        checked += 1
        shown = os.path.relpath(path, os.path.dirname(desktop))
        inside_src = not os.path.relpath(path, desktop_src).startswith("..")
        source = place_of(os.path.relpath(path, desktop_src).replace(os.sep, "/")) if inside_src else None
        if inside_src and source is None:
            problems.append(f"{shown}: folder has no layer; add it to scripts/check-include-direction.py")
            continue
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, start=1):
                match = INCLUDE.match(line)
                if not match or source is None:
                    continue
                included = resolve(desktop_src, path, match.group(1))
                if included is None:
                    continue
                target = place_of(included)
                if target is None:
                    problems.append(f'{shown}:{number}: #include "{match.group(1)}": folder has no layer')
                    continue
                why = violation(source, target)
                if why:
                    problems.append(f'{shown}:{number}: #include "{match.group(1)}": {why}')
                if source.layer == "feature" and target.layer == "feature" and source.folder != target.folder:
                    feature_edges.setdefault(source.folder, {}).setdefault(
                        target.folder, f'{shown}:{number}: #include "{match.group(1)}"')

    for source, target, where in feature_cycles(feature_edges):
        problems.append(f"{where}: features {source}/ and {target}/ include each other (a cycle)")

    for problem in problems:
        print(problem)
    if problems:
        print(f"include direction: {len(problems)} include(s) against {DIRECTION}")
        return 1
    print(f"include direction: {checked} files checked, every include points {DIRECTION}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
