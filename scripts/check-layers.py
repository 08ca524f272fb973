#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Each top folder under src/ is one layer; a file may include headers of its own layer and of the
layers it is built over (the LIBS of its qn_layer in CMakeLists.txt). The host program includes
only the library's entry header. Prints every offending file and include, exits 1 if there is one.
"""
import os
import re
import sys

# Each layer with the layers it sits on (directly or not).
BELOW = {
    "core": set(),
    "database": {"core"},
    "backend": {"core"},
    "l10n": {"core"},
    "services": {"core", "database", "backend"},
    "sync": {"core", "database", "backend", "services"},
    "state": {"core", "database", "backend", "services", "sync"},
    "shell": {"core", "database", "backend", "services", "sync", "state", "l10n"},
    "screens": {"core", "database", "backend", "services", "sync", "state", "l10n", "shell"},
}
# The screens only show: a file under src/screens includes from src/ only these layers. The
# window's entry (src/screens/window/) starts the run and names the router's types, so it may
# include the shell as well.
SCREENS_MAY_INCLUDE = {"core", "l10n", "state", "screens"}
SCREENS_WINDOW = "screens/window/"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = os.path.join(root, "src")
    bad = []
    for top in sorted(os.listdir(src)):
        path = os.path.join(src, top)
        if not os.path.isdir(path):
            continue  # the library's entry (quorvelin_app.cpp, quorvelin_app.h) sees every layer
        if top not in BELOW:
            bad.append(f"src/{top}: a folder that is no layer (add it to {__file__})")
            continue
        allowed = BELOW[top] | {top}
        for dirpath, _, names in os.walk(path):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(dirpath, name)
                rel = os.path.relpath(file, root)
                with open(file, encoding="utf-8") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    layer = inc.split("/", 1)[0] if "/" in inc else None
                    if layer is None:
                        continue  # a header beside the file, or moc's output
                    if layer in BELOW and layer not in allowed:
                        bad.append(f"{rel}: includes \"{inc}\" "
                                   f"(layer {layer} is above {top})")
                    elif layer == "quorvelin_app.h":
                        bad.append(f"{rel}: includes the library's entry header")
                    elif top == "screens" and layer in BELOW and layer not in SCREENS_MAY_INCLUDE:
                        in_window = os.path.relpath(file, src).replace(os.sep, "/").startswith(SCREENS_WINDOW)
                        if layer == "shell" and in_window:
                            continue
                        bad.append(f"{rel}: includes \"{inc}\" (the screens include from src/ only "
                                   f"core/, l10n/, state/ and screens/; the window also shell/)")
    host = os.path.join(root, "host")
    for dirpath, _, names in os.walk(host):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            file = os.path.join(dirpath, name)
            rel = os.path.relpath(file, host)
            with open(file, encoding="utf-8") as f:
                text = f.read()
            for inc in INCLUDE.findall(text):
                if inc.split("/", 1)[0] in BELOW:
                    bad.append(f"host/{rel}: includes \"{inc}\" (the host includes only quorvelin_app.h)")
            if rel.startswith("core" + os.sep):
                for m in re.finditer(r'^\s*#\s*include\s*<(Q[A-Za-z]+[^>]*)>', text, re.M):
                    bad.append(f"host/{rel}: includes <{m.group(1)}> (the host core is free of Qt)")
    for line in bad:
        print(line)
    if bad:
        print(f"layering: {len(bad)} include(s) go up a layer")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
