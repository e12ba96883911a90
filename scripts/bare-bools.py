#!/usr/bin/env python3
"""Flags functions that take two or more bool parameters.

A call such as Build(name, true, false, true) says nothing at the call site and swaps silently;
an enum per choice or a small options struct says what each one means. A declaration whose
bools are fixed by an interface we follow (a platform call, a published component's signature)
carries NOLINT(bare-bools) on the line with its name.

Usage: bare-bools.py FILE...   (exit code 1 when anything is flagged)
"""
import re
import sys

BOOL_PARAM = re.compile(r"(?:^|,)\s*(?:const\s+)?bool\s+[A-Za-z_]\w*\s*(?:=\s*[^,]*)?$")


def strip(text):
    """Blanks comments, string and character literals, keeping line breaks and offsets."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parameter_lists(text):
    """Yields (offset of the '(', the text inside it) for every outermost-level group's pieces."""
    stack = []
    for i, c in enumerate(text):
        if c == "(":
            stack.append(i)
        elif c == ")" and stack:
            start = stack.pop()
            yield start, text[start + 1:i]


def split_top(inside):
    parts, depth, cur = [], 0, []
    for c in inside:
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    parts.append("".join(cur))
    return parts


def check(path):
    raw = open(path, encoding="utf-8", errors="replace").read()
    raw_lines = raw.split("\n")
    text = strip(raw)
    found = []
    for start, inside in parameter_lists(text):
        bools = [p for p in split_top(inside) if BOOL_PARAM.search("," + p.strip())]
        if len(bools) < 2:
            continue
        line = text.count("\n", 0, start)
        if "NOLINT(bare-bools)" in raw_lines[line]:
            continue
        name = re.search(r"([A-Za-z_][\w:]*)\s*$", text[:start])
        name = name.group(1) if name else "?"
        if "::" in name:
            continue  # a member defined out of line: its declaration is the one checked
        found.append((line + 1, name, len(bools)))
    for line, name, count in found:
        print(f"{path}:{line}: {name} takes {count} bool parameters: use an enum or an options "
              f"struct [bare-bools]")
    return not found


def main(paths):
    ok = True
    for path in paths:
        ok = check(path) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
