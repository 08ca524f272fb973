#!/usr/bin/env python3
"""Fails when two source files of one target define the same file-local name.

The test build compiles each layer and test program in batches of sources (CMake unity builds), so a
name in an anonymous namespace, or a static function, is seen by the other files of its batch: two of
them with one name fail to compile, or worse, a use left behind binds to the other file's. Names are
read line by line at the top level of an anonymous namespace (or `static` at file level): a cheap
reading, not a parser, so a few macro names are left out.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The test programs that take a folder of tests/services apart from the rest (tests/CMakeLists.txt).
SHARE_TEST_DIRS = {"links_export", "share_intake", "files", "share", "clipboard"}
IGNORED = {"private", "public", "protected", "Q_LOGGING_CATEGORY", "TEST", "TEST_F", "TEST_P",
           "INSTANTIATE_TEST_SUITE_P", "PrintTo", "operator", "return", "if", "for", "while", "const",
           "static", "inline", "constexpr", "override", "QString", "auto", "bool", "int", "void"}
DECL = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:(?:static|inline|constexpr|const|extern|auto|unsigned|signed)\s+)*"
                  r"(?:[\w:<>,\*&\s]+?[\s\*&])?(\w+)\s*(?:\(|=|\{|;|:(?!:)|\[)")


def target_of(rel):
    parts = rel.split("/")
    if parts[0] == "src":
        return "screens/style" if parts[1] == "screens" and parts[2] == "style" else parts[1]
    if parts[0] == "tests":
        if parts[1] == "services":
            return "test_share" if parts[2] in SHARE_TEST_DIRS else "test_services"
        if parts[1] == "host":
            return "test_host_" + parts[2]
        if parts[1] == "helpers":
            return None  # each helper is a program of its own
        return "test_" + parts[1]
    if parts[0] == "host":
        return "host/" + parts[1]
    return None  # bench/, fuzz/, tools/: one program per file


def local_names(path):
    in_anonymous = False
    for line in open(path, encoding="utf-8", errors="replace").read().split("\n"):
        if re.match(r"^namespace\s*\{", line):
            in_anonymous = True
            continue
        if re.match(r"^\}\s*//\s*(namespace|anonymous|unnamed)\s*$", line):
            in_anonymous = False
            continue
        if not in_anonymous and not line.startswith("static "):
            continue
        if not line.strip() or line.startswith((" ", "\t", "}", "#", "//", "namespace", "using namespace")):
            continue
        m = re.match(r"^(?:struct|class|enum class|enum)\s+(\w+)", line) or re.match(r"^using\s+(\w+)\s*=", line) \
            or DECL.match(line)
        if m and m.group(1) not in IGNORED:
            yield m.group(1)


def main():
    names = defaultdict(lambda: defaultdict(set))
    for top in ("src", "tests", "host"):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if not f.endswith(".cpp"):
                    continue
                path = os.path.join(folder, f)
                rel = os.path.relpath(path, ROOT)
                target = target_of(rel)
                if target is None:
                    continue
                for name in set(local_names(path)):
                    names[target][name].add(rel)
    clashes = [(t, n, sorted(fs)) for t, d in sorted(names.items()) for n, fs in sorted(d.items()) if len(fs) > 1]
    for target, name, files in clashes:
        print(f"{target}: file-local name '{name}' is defined in {', '.join(files)}")
    if clashes:
        print(f"{len(clashes)} file-local name(s) defined in more than one file of a target: name them after their file")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
