#!/usr/bin/env python3
"""Doxygen's input filter for the two C headers (docs/Doxyfile).

The headers' comments are written to be read as plain text; each becomes
the Doxygen block it stands for:
- the file's opening comment: the file's documentation, as written;
- a comment right before a declaration: that declaration's documentation;
  its fields (Result:, Errors:, Pointers:, Thread:, Longest wait:) become
  headed paragraphs; one without fields is kept as written;
- a comment after a #define on its line: that constant's;
- a comment right before a run of #defines, and one that stands alone
  ("---- Screens ----", "Capture. ..."): a named group of what follows.

usage: api-filter.py HEADER   (the filtered text goes to stdout)
"""
import re
import sys

FIELD = re.compile(r"^(Result|Errors|Pointers|Thread|Longest wait):\s*(.*)$")
SEPARATOR = re.compile(r"^-+\s*(.*?)\s*-+$")


def escape(text):
    """Doxygen's command and markup characters, taken as they are."""
    return re.sub(r"([\\@&<>#%$])", r"\\\1", text)


def comment_text(lines):
    """The comment's lines without /*, */ and the leading " * "."""
    out = []
    for i, line in enumerate(lines):
        line = line.strip()
        if i == 0:
            line = line[2:].lstrip()
        if line.endswith("*/"):
            line = line[:-2]
        if i > 0 and line.startswith("*"):
            line = line[1:]
            if line.startswith(" "):
                line = line[1:]
        out.append(line.rstrip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def verbatim(text):
    return ["@verbatim"] + text + ["@endverbatim"]


def declaration_doc(text):
    """A function's comment: its description, then each field headed."""
    if not any(FIELD.match(line.strip()) for line in text):
        return verbatim(text)
    text = list(text)
    text[0] = re.sub(r"^\w+: ", "", text[0])  # the name, which Doxygen shows
    text[0] = text[0][:1].upper() + text[0][1:]
    out = []
    for line in text:
        field = FIELD.match(line.strip())
        if field:
            out += ["", "@par " + field.group(1) + ":", escape(field.group(2))]
        else:
            out.append(escape(line.strip()))
    return out


def group_doc(text, whole=False):
    """A group's name and description: the whole comment as its name (a
    group of constants), or its first line (the separator's title) with
    the rest as it is written."""
    if whole:
        return ["@name " + escape(" ".join(line.strip() for line in text))]
    first = text[0].strip()
    separator = SEPARATOR.match(first)
    name = separator.group(1) if separator else first
    rest = text[1:]
    return ["@name " + escape(name)] + (verbatim(rest) if rest else [])


def block(lines):
    return "/** " + "\n".join(lines) + " */"


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    group_open = None  # "defines" or "section" while a group is open
    i = 0
    first_comment = True

    def next_code(j):
        """The index of the first line from j on that is not blank."""
        while j < len(lines) and not lines[j].strip():
            j += 1
        return j

    def comment_end(j):
        while "*/" not in lines[j]:
            j += 1
        return j

    def close_group():
        nonlocal group_open
        if group_open:
            out.append("/** @} */")
            group_open = None

    def open_group(text, kind):
        nonlocal group_open
        out.append(block(group_doc(text, kind == "defines")))
        out.append("/** @{ */")
        group_open = kind

    while i < len(lines):
        line = lines[i]
        if line.startswith("/*"):
            end = comment_end(i)
            text = comment_text(lines[i:end + 1])
            after = end + 1
            follows = lines[after] if after < len(lines) else ""
            if first_comment:
                first_comment = False
                out.append(block(["@file"] + verbatim(text)))
            elif follows.startswith("#define"):
                close_group()
                open_group(text, "defines")
            elif follows.strip() and not follows.startswith("#"):
                out.append(block(declaration_doc(text)))
            else:
                # A comment that stands alone heads a group, unless a group
                # of constants begins right after it; a plain note right
                # after a separator is the group's description.
                close_group()
                j = next_code(after)
                if j < len(lines) and lines[j].startswith("/*"):
                    k = comment_end(j)
                    if k + 1 < len(lines) and lines[k + 1].startswith("#define"):
                        i = after
                        continue
                    if SEPARATOR.match(text[0].strip()) and not lines[k + 1].strip():
                        open_group(text + comment_text(lines[j:k + 1]), "section")
                        i = k + 1
                        continue
                open_group(text, "section")
            i = end + 1
            continue
        if group_open == "defines" and not line.startswith("#define"):
            close_group()
        elif group_open == "section" and line.startswith("#") and not line.startswith("#define"):
            close_group()
        trailing = re.match(r"^(#define\s.*?)/\*\s*(.*?)\s*\*/\s*$", line)
        if trailing:
            line = trailing.group(1) + "/**< " + escape(trailing.group(2)) + " */"
        out.append(line)
        i += 1
    close_group()
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
