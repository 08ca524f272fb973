#!/usr/bin/env python3
"""Keeps the sources readable in pieces: no function in src/ longer than 150 lines, and no file in
src/state or src/screens longer than 700 lines.

Functions are found by a brace-matching scan of the C++ sources (comments, strings and preprocessor
lines left out): a brace at namespace or class level whose declaration ends in ")" (with qualifiers
or a trailing return type after it, or a constructor's initialiser list) opens a function body. Its
length runs from the first line of the declaration to the closing brace. Lambdas and local classes
count as part of the function that holds them.

Usage: check-sizes.py [root]   (exit status 1 and one line per breach when a limit is broken)
"""

import pathlib
import re
import sys

MAX_FUNCTION_LINES = 150
MAX_FILE_LINES = 700
FILE_LIMIT_DIRS = ("src/state", "src/screens")
SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc", ".cxx"}

SCOPE_KEYWORDS = re.compile(r"\b(namespace|class|struct|union|enum)\b|extern\s*\"C\"")
ACCESS_LABEL = re.compile(r"\b(public|protected|private|signals|Q_SIGNALS|public\s+slots|private\s+slots|protected\s+slots)\s*:(?!:)")
# What may follow a function's closing parenthesis before its body.
TAIL_AFTER_PARAMS = re.compile(
    r"\)\s*((const|volatile|noexcept|override|final|mutable|&&|&|throw\s*\(\s*\)|noexcept\s*\([^()]*\))\s*)*"
    r"(->\s*[\w:<>,\s*&\[\]]+)?\s*$"
)
CTOR_INIT_LIST = re.compile(r"\)\s*(noexcept\s*)?:(?!:)")


def blank_out(text):
    """Returns the text with comments, string and character literals and preprocessor lines replaced
    by blanks (line breaks kept, so line numbers stay)."""
    out = []
    i = 0
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            out.append(c)
            at_line_start = True
            i += 1
            continue
        if c in " \t":
            out.append(c)
            i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        raw = re.match(r'(u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            closing = ")" + raw.group(2) + '"'
            end = text.find(closing, i + raw.end())
            end = n if end < 0 else end + len(closing)
            out.append('""' + "".join(ch if ch == "\n" else " " for ch in text[i + 2:end]))
            i = end
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # A literal; a quote after a digit or letter is a digit separator (1'000).
            quote = c
            j = i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(quote + " " * (min(j, n) - i - 1) + (quote if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def matching_brace(code, open_at):
    depth = 0
    for j in range(open_at, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(code) - 1


def functions_in(text):
    """Yields (name, first line, last line) of each function body of a C++ source."""
    code = blank_out(text)
    line_of = [0] * (len(code) + 1)
    line = 1
    for k, ch in enumerate(code):
        line_of[k] = line
        if ch == "\n":
            line += 1
    line_of[len(code)] = line

    def scan(begin, end):
        statement_start = begin
        i = begin
        while i < end:
            ch = code[i]
            if ch == ";":
                statement_start = i + 1
            elif ch == ":" and ACCESS_LABEL.search(code[statement_start:i + 1]):
                statement_start = i + 1
            elif ch == "}":
                statement_start = i + 1
            elif ch == "{":
                declaration = code[statement_start:i]
                close = matching_brace(code, i)
                tail = declaration.rsplit(")", 1)[-1]
                if SCOPE_KEYWORDS.search(tail) and "=" not in tail:
                    scan(i + 1, close)
                    statement_start = close + 1
                elif TAIL_AFTER_PARAMS.search(declaration) or (
                    CTOR_INIT_LIST.search(declaration) and declaration.rstrip().endswith(("}", ")"))
                ):
                    stripped = declaration.lstrip()
                    first = line_of[statement_start + (len(declaration) - len(stripped))]
                    name_match = re.search(r"([~\w:]+(?:operator\s*\S+)?)\s*\(", stripped)
                    name = name_match.group(1) if name_match else stripped[:40]
                    yield_list.append((name, first, line_of[close]))
                    statement_start = close + 1
                else:
                    # A braced initialiser (of a variable or, in an initialiser list, a member):
                    # part of the declaration that goes on.
                    pass
                i = close
            i += 1

    yield_list = []
    scan(0, len(code))
    return yield_list


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    breaches = []
    for path in sorted((root / "src").rglob("*")):
        if not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        try:
            text = path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
        if relative.startswith(FILE_LIMIT_DIRS) and lines > MAX_FILE_LINES:
            breaches.append(f"{relative}: {lines} lines (at most {MAX_FILE_LINES} in src/state and src/screens)")
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        for name, first, last in functions_in(text):
            length = last - first + 1
            if length > MAX_FUNCTION_LINES:
                breaches.append(f"{relative}:{first}: {name} is {length} lines (at most {MAX_FUNCTION_LINES})")
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"check-sizes: {len(breaches)} breach(es)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
