#!/usr/bin/env python3
"""Checks that what the Markdown files tell a reader to run exists.

    doc_check.py sources FILE.md...   presets and repository paths
    doc_check.py outputs FILE.md...   paths under build/<preset>/

`sources` checks every preset that a command names (`cmake --workflow
--preset NAME`, `cmake --preset NAME`, `cmake --build --preset NAME`,
`ctest --preset NAME`, `.ci/workflow NAME`) against `cmake --list-presets`,
and every path of the repository that a code block or code span names
(`bench/run`, `node_queue/node_heap.h`, `fuzz/corpus/<target>/`) against the
working tree; then prints the documented workflow names, one a line.
`sources` also checks every copy of a file: a fenced block right below the
line `<!-- copy of PATH -->` must hold exactly the text of the tracked file
PATH, so that an example shown in full is the one that a test compiles and
runs. `sources` also checks every relative link, [text](path#anchor): the
path must exist, and an anchor must be a heading of the Markdown file it
names (as the site that renders it spells it: lower case, punctuation
dropped, spaces as hyphens). `outputs` checks that every path under
build/<preset>/ that a code block or span names exists: run it once the
workflows have run.

A name in capitals only (NAME) is a placeholder; in a path, `<anything>`, `*`
and `?` match any name and `{a,b}` stands for both. Every failure names the
file and line that gave the name. Exit status 1 on any failure.
"""
import glob
import os
import re
import subprocess
import sys

PRESET_COMMANDS = [
    ("workflow", r"cmake\s+--workflow\s+--preset[=\s]\s*"),
    ("configure", r"cmake\s+--preset[=\s]\s*"),
    ("build", r"cmake\s+--build\s+--preset[=\s]\s*"),
    ("test", r"ctest\s+--preset[=\s]\s*"),
    ("workflow", r"\.ci/workflow\s+"),
]
NAME = r"([A-Za-z0-9_.-]+)"
# Outputs that only a documented command which CI does not run makes, with
# that command: `outputs` says so instead of failing on them.
MADE_OUTSIDE_CI = {
    "build/bench/results": "a full `bench/run` (CI runs `bench/run --quick`)",
}
# A path starts after a separator of shell words or Markdown.
PATH = re.compile(r"(?:^|(?<=[\s\"'`(=,:\[]))(?:\$PWD/|\./)?([\w.\-]+/[\w.\-/<>{},*?@+]*)")


def code_lines(path):
    """Yields (line number, code text) for each line of a fenced block and
    each code span (a span may cross lines; it is given by its first)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = None
    span = None  # (backtick run, start line, text so far)
    for number, line in enumerate(lines, 1):
        stripped = line.lstrip()
        if fence is not None:
            if stripped.startswith(fence):
                fence = None
            else:
                yield number, line
            continue
        if span is None and re.match(r"(`{3,}|~{3,})", stripped):
            fence = re.match(r"(`{3,}|~{3,})", stripped).group(1)
            continue
        i = 0
        while i < len(line):
            if span is not None:
                end = line.find(span[0], i)
                if end < 0:
                    span = (span[0], span[1], span[2] + line[i:] + " ")
                    break
                yield span[1], span[2] + line[i:end]
                i = end + len(span[0])
                span = None
                continue
            run = re.compile(r"`+").search(line, i)
            if not run:
                break
            span = (run.group(0), number, "")
            i = run.end()
        if span is not None and not line.strip():
            span = None  # a blank line ends a paragraph and any open span


COPY_OF = re.compile(r"^<!-- copy of (\S+) -->$")


def check_copies(doc):
    """Fails each `<!-- copy of PATH -->` of doc whose next line does not open
    a fenced block holding exactly the text of PATH."""
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    failed = False
    for i, line in enumerate(lines):
        match = COPY_OF.match(line.strip())
        if not match:
            continue
        where = f"{doc}:{i + 1}"
        path = match.group(1)
        opening = re.match(r"\s*(`{3,}|~{3,})", lines[i + 1]) if i + 1 < len(lines) else None
        if not opening:
            print(f"{where}: no fenced block follows the copy of {path}", file=sys.stderr)
            failed = True
            continue
        block = []
        for text in lines[i + 2:]:
            if text.strip().startswith(opening.group(1)):
                break
            block.append(text)
        else:
            print(f"{where}: the block of the copy of {path} is never closed", file=sys.stderr)
            failed = True
            continue
        try:
            with open(path, encoding="utf-8") as f:
                original = f.read()
        except OSError as error:
            print(f"{where}: the copy of {path}: {error.strerror}", file=sys.stderr)
            failed = True
            continue
        if "\n".join(block) + "\n" != original:
            print(f"{where}: the block below differs from {path}; paste the file again",
                  file=sys.stderr)
            failed = True
    return failed


LINK = re.compile(r"!?\[[^\]]*\]\(([^()\s]+)\)")


def prose_lines(path):
    """Yields (line number, text) for each line outside fenced blocks, with
    code spans removed."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = None
    for number, line in enumerate(lines, 1):
        opening = re.match(r"\s*(`{3,}|~{3,})", line)
        if fence is not None:
            if line.strip().startswith(fence):
                fence = None
            continue
        if opening:
            fence = opening.group(1)
            continue
        yield number, re.sub(r"(`+).*?\1", "", line)


def anchors(path):
    """The anchors of a Markdown file's headings, duplicates numbered."""
    seen = {}
    out = set()
    for _, line in prose_lines(path):
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).replace("`", "")).lower().replace(" ", "-")
        out.add(slug if slug not in seen else f"{slug}-{seen[slug]}")
        seen[slug] = seen.get(slug, 0) + 1
    return out


def check_links(doc):
    """Fails each relative link of doc whose file or heading is not there."""
    failed = False
    for number, line in prose_lines(doc):
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"[a-z]+:", target):
                continue  # a site, not a file of the tree
            path, _, anchor = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            if not os.path.exists(where):
                print(f"{doc}:{number}: the link {target} names no file", file=sys.stderr)
                failed = True
            elif anchor and where.endswith(".md") and anchor not in anchors(where):
                print(f"{doc}:{number}: the link {target}: {where} has no heading #{anchor}",
                      file=sys.stderr)
                failed = True
    return failed


def all_lines(path):
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            yield number, line


def listed_presets():
    have = {}
    for kind in ("configure", "build", "test", "workflow"):
        run = subprocess.run(["cmake", "--list-presets=" + kind], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("cmake --list-presets=" + kind + " failed:\n" + run.stderr)
        out = run.stdout
        have[kind] = set(re.findall(r'^\s+"([^"]+)"', out, re.M))
    return have


def expand_braces(path):
    match = re.search(r"\{([^{}]*,[^{}]*)\}", path)
    if not match:
        return [path]
    out = []
    for choice in match.group(1).split(","):
        out += expand_braces(path[:match.start()] + choice + path[match.end():])
    return out


def exists(pattern):
    pattern = re.sub(r"<[^<>/]*>", "*", pattern)
    return all(glob.glob(p.rstrip("/") or ".") for p in expand_braces(pattern))


def paths_named(docs):
    """Yields (doc, line, path) for each path in the code of docs."""
    for doc in docs:
        for number, code in code_lines(doc):
            for match in PATH.finditer(code):
                yield doc, number, match.group(1).rstrip(".,:;)")


def check_sources(docs):
    failed = False
    have = listed_presets()
    workflows = []
    for doc in docs:
        for number, line in all_lines(doc):
            for kind, command in PRESET_COMMANDS:
                for match in re.finditer(command + NAME, line):
                    name = match.group(1)
                    if re.fullmatch(r"[A-Z_]+", name):
                        continue
                    if name not in have[kind]:
                        print(f"{doc}:{number}: {kind} preset {name} is not defined "
                              f"(`cmake --list-presets={kind}`)", file=sys.stderr)
                        failed = True
                    elif kind == "workflow" and name not in workflows:
                        workflows.append(name)
    if not workflows:
        print("no `cmake --workflow --preset NAME` in " + " ".join(docs), file=sys.stderr)
        failed = True

    tracked = subprocess.run(["git", "ls-files"], check=True, capture_output=True,
                             text=True).stdout.split("\n")
    top = {t.split("/")[0] for t in tracked if "/" in t}
    for doc, number, path in paths_named(docs):
        first = path.split("/")[0]
        here = os.path.dirname(doc)
        if first in top:
            where = path
        elif here and os.path.isdir(os.path.join(here, first)):
            where = os.path.join(here, path)  # relative to the Markdown file
        else:
            continue
        if not exists(where):
            print(f"{doc}:{number}: {where} is not in the repository", file=sys.stderr)
            failed = True
    for doc in docs:
        failed = check_copies(doc) or failed
        failed = check_links(doc) or failed
    for name in workflows:
        print(name)
    return 1 if failed else 0


def check_outputs(docs):
    presets = listed_presets()["configure"]
    failed = False
    checked = 0
    for doc, number, path in paths_named(docs):
        parts = path.split("/")
        if parts[0] != "build" or len(parts) < 2:
            continue
        if parts[1] not in presets and not re.fullmatch(r"<[^<>]*>", parts[1]):
            continue
        if path.rstrip("/") in MADE_OUTSIDE_CI:
            print(f"{doc}:{number}: {path} is made only by {MADE_OUTSIDE_CI[path.rstrip('/')]}")
            continue
        checked += 1
        if not exists(path):
            print(f"{doc}:{number}: {path} does not exist, although the workflows and "
                  f"CI stages have run", file=sys.stderr)
            failed = True
    print(f"{checked} paths under build/<preset>/ named, "
          f"{'some missing' if failed else 'all present'}")
    return 1 if failed else 0


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("sources", "outputs"):
        print(__doc__, file=sys.stderr)
        return 2
    docs = sys.argv[2:]
    return check_sources(docs) if sys.argv[1] == "sources" else check_outputs(docs)


if __name__ == "__main__":
    sys.exit(main())
