#!/usr/bin/env python3
"""Mutation sweep: makes one small change at a time to a source file of
sample_echo/, node_queue/ or bench/ (the benchmark driver, which a test build
has) in a scratch copy of the tree, rebuilds it, runs the tests of that
component, and lists every change that no test noticed.

Usage: tools/mutation_sweep.py [-j JOBS] [--scratch DIR] [--fresh] [--list] [--match TEXT]
                               [--lines FROM-TO[,...]] [--windows] [FILE ...]

FILE defaults to the copy loop and the same-file check
(sample_echo/echo_copy.cpp, sample_echo/same_file.cpp); a header is built
through every source that includes it. Each of the JOBS
workers (4 unless told) has its own copy of the tree and its own build
(Release, tests on) under --scratch (build/sweep unless told); a change is
written into one worker's copy, built with one job, and, where it changed the
compiled code at all, tested in stages (STAGES below: the component's unit
tests, then its other tests, then memcheck), stopping at the first failure.

--windows sweeps the Windows build instead (mingw-w64, every test run by
CTest under Wine through cmake/wine_emulator.sh; scratch build/sweep-windows
unless told), and only the lines that it compiles and a Linux build does
not: the branches under _WIN32. FILE then defaults to those of
sample_echo/same_file.cpp, sample_echo/main.cpp and sample_echo/echo_copy.cpp.
Each run brings the copies up to date with the working tree (uncommitted edits
included) and rebuilds what changed; --fresh starts them from nothing. The
source tree itself is never written.

A change ends as one of:
  killed      a test failed (or timed out): the change is seen
  no build    the changed source does not compile
  same code   every object built from the file is byte for byte what the
              unchanged file gives: compiled out here (another platform's
              branch) or optimised to the same code, so no test can see it
  survived    it builds to other code and every test passes

A survivor listed in tools/mutation_sweep_known.txt (file, line, changed line,
and why it changes no behaviour) is reported as "known"; any other survivor
makes the exit status 1. --list prints the changes without building anything; --match keeps only
the changes whose report line (as --list prints it) holds TEXT, and --lines
those on the lines FROM to TO (FROM-TO,FROM-TO,... for several ranges).
"""

import argparse
import concurrent.futures
import filecmp
import os
import re
import resource
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILES = ["sample_echo/echo_copy.cpp", "sample_echo/same_file.cpp"]
WINDOWS_FILES = ["sample_echo/same_file.cpp", "sample_echo/main.cpp", "sample_echo/echo_copy.cpp"]
MINGW_TOOLCHAIN = "cmake/toolchains/i686-w64-mingw32.cmake"
KNOWN_FILE = os.path.join(ROOT, "tools", "mutation_sweep_known.txt")

# The tests that see a component, in stages, each a CTest selection
# (include, exclude), a time limit for one test, a limit on the size of any
# file a test process writes (SIGXFSZ ends a process that goes past it), so
# that a change that makes the copy write without end cannot fill the disk,
# and optionally the one program that the stage's tests are all in: that
# stage, the first, runs after building that program alone, and the rest
# (and the "same code" check) only after the whole build, should the change
# get past it; a stage whose program has no object built from the changed
# file (a header that only other programs include) is left out.
# The fast unit tests come first and catch most changes (for the map reader,
# its own tests, which spare the driver's build); then the end-to-end
# tests; then those of samples past 2, 4 and 64 GiB, sparse files that the test
# itself writes (the utility writes only into a pipe or /dev/full there, so the
# larger limit cannot let it fill the disk); memcheck comes last, since a change
# that makes the copy loop for ever would hold it to its time limit.
GIB = 1 << 30
STAGES = {
    "sample_echo": [
        (r"^sample_echo\.", r"SampleEcho|install_component|memcheck", 30, GIB),
        (r"^sample_echo\..*(SampleEcho|install_component)", r"SampleEchoLarge", 120, GIB),
        (r"^sample_echo\..*SampleEchoLarge", None, 300, 65 * GIB),
        (r"^sample_echo\..*memcheck", None, 300, GIB),
    ],
    "node_queue": [
        (r"^node_queue\.NodeHeap", None, 60, GIB, "node_queue_heap_test"),
        (r"^node_queue\.MapFiles", None, 60, GIB, "node_queue_map_files_test"),
        (r"^(node_queue|bench)\.", r"NodeHeap|MapFiles|consumer|install|symbols", 60, GIB),
        (r"^node_queue\..*(consumer|install|symbols)", None, 600, GIB),
    ],
    # The benchmark driver's own tests: its options and its columns' sides.
    "bench": [
        (r"^bench\.", None, 120, GIB),
    ],
}

# Binary operators as clang-format spells them, with spaces around; templates
# and includes never have spaces inside their angle brackets.
SWAPS = [
    (" < ", [" <= ", " > "]),
    (" <= ", [" < "]),
    (" > ", [" >= ", " < "]),
    (" >= ", [" > "]),
    (" == ", [" != "]),
    (" != ", [" == "]),
    (" && ", [" || "]),
    (" || ", [" && "]),
    (" + ", [" - "]),
    (" - ", [" + "]),
    (" += ", [" -= "]),
    (" -= ", [" += "]),
    (" << ", [" >> "]),
]
WORD_SWAPS = {"true": ["false"], "false": ["true"], "break": ["continue"], "SEEK_SET": ["SEEK_CUR"],
              # A returned status replaced by each of the others.
              "echo_ok": ["echo_read_error", "echo_write_error"],
              "echo_read_error": ["echo_ok", "echo_write_error"],
              "echo_write_error": ["echo_ok", "echo_read_error"]}
WORD_PATTERN = re.compile(r"\b(" + "|".join(WORD_SWAPS) + r")\b")


def code_part(line, in_block_comment):
    """The line with comments and string/char literals blanked (same length),
    and whether a block comment is still open at its end."""
    out = []
    i = 0
    n = len(line)
    quote = None
    while i < n:
        c = line[i]
        if in_block_comment:
            if line.startswith("*/", i):
                in_block_comment = False
                out.append("  ")
                i += 2
            else:
                out.append(" ")
                i += 1
            continue
        if quote:
            if c == "\\" and i + 1 < n:
                out.append("  ")
                i += 2
                continue
            if c == quote:
                quote = None
                out.append(c)
            else:
                out.append(" ")
            i += 1
            continue
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if line.startswith("/*", i):
            in_block_comment = True
            out.append("  ")
            i += 2
            continue
        if c in "\"'":
            quote = c
        out.append(c)
        i += 1
    return "".join(out), in_block_comment


# What each platform defines, for windows_only_lines; any other macro may be
# either, and a branch on it is compiled by both.
WINDOWS_MACROS = {"_WIN32": True, "__unix__": False, "__linux__": False, "__GLIBC__": False}
LINUX_MACROS = {"_WIN32": False, "__unix__": True, "__linux__": True, "__GLIBC__": True}


def branch_value(condition, macros):
    """True or False when `condition` of an #if or #elif depends only on
    `macros` (defined(X), !, && and ||), else None."""
    text = condition
    for name, value in macros.items():
        text = re.sub(r"defined\s*\(?\s*" + name + r"\s*\)?", str(value), text)
    text = text.replace("&&", " and ").replace("||", " or ")
    text = re.sub(r"!(?!=)", " not ", text)
    if re.search(r"[^\s()]", re.sub(r"\b(True|False|and|or|not)\b", "", text)):
        return None
    return bool(eval(text))  # only True, False, and, or, not and parentheses remain


def compiled_lines(lines, macros):
    """The line numbers that a build with `macros` may compile: every line
    outside a branch that they rule out."""
    compiled = set()
    stack = []  # per open #if: (this branch is on, an earlier branch was taken, outer is on)
    on = True
    for number, line in enumerate(lines, start=1):
        m = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", line)
        if m is None:
            if on:
                compiled.add(number)
            continue
        word, rest = m.group(1), m.group(2).split("//")[0].strip()
        if word in ("if", "ifdef", "ifndef"):
            cond = rest if word == "if" else f"defined({rest})"
            value = branch_value(cond, macros)
            if word == "ifndef" and value is not None:
                value = not value
            stack.append((value, value is True, on))
            on = on and value is not False
        elif word == "elif" and stack:
            _, taken, outer = stack[-1]
            value = False if taken else branch_value(rest, macros)
            stack[-1] = (value, taken or value is True, outer)
            on = outer and value is not False
        elif word == "else" and stack:
            _, taken, outer = stack[-1]
            value = False if taken else (None if stack[-1][0] is None else True)
            stack[-1] = (value, True, outer)
            on = outer and value is not False
        elif word == "endif" and stack:
            on = stack.pop()[2]
    return compiled


def windows_only_lines(lines):
    return compiled_lines(lines, WINDOWS_MACROS) - compiled_lines(lines, LINUX_MACROS)


def mutants_of(rel_path, only_lines=None):
    """Every single change to the file, as (line number, column, what, new
    line); with `only_lines`, those on these line numbers."""
    with open(os.path.join(ROOT, rel_path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    in_comment = False
    previous = ";"  # the last line of code before this one, stripped
    for number, line in enumerate(lines, start=1):
        code, in_comment = code_part(line, in_comment)
        stripped = code.strip()
        if not stripped or stripped.startswith("#"):
            continue
        starts_statement = previous.endswith((";", "{", "}", ":"))
        previous = stripped
        seen = set()

        def add(col, what, new_line):
            if only_lines is not None and number not in only_lines:
                return
            if new_line != line and new_line not in seen:
                seen.add(new_line)
                found.append((number, col, what, new_line))

        for old, news in SWAPS:
            start = 0
            while True:
                col = code.find(old, start)
                if col < 0:
                    break
                # " - " after an operator or "(" is a unary minus: leave it.
                if not (old == " - " and re.search(r"[=(,]\s*$", code[:col])):
                    for new in news:
                        add(col + 1, f"'{old.strip()}' -> '{new.strip()}'",
                            line[:col] + new + line[col + len(old):])
                start = col + 1
        for m in WORD_PATTERN.finditer(code):
            for new in WORD_SWAPS[m.group(1)]:
                add(m.start() + 1, f"'{m.group(1)}' -> '{new}'",
                    line[:m.start()] + new + line[m.end():])
        # Integer literals: 0 -> 1 and -1, 1 -> 0, N -> N + 1; -1 -> 0.
        for m in re.finditer(r"(?<![\w.])(-?)(\d+)(?![\w.])", code):
            sign, digits = m.group(1), m.group(2)
            if sign and not re.search(r"[=(,\s]$", code[:m.start()] or " "):
                continue
            value = int(digits) * (-1 if sign else 1)
            for new in {0: [1, -1], 1: [0], -1: [0]}.get(value, [value + 1]):
                add(m.start() + 1, f"'{value}' -> '{new}'",
                    line[:m.start()] + str(new) + line[m.end():])
        # A conditional expression's condition made constant: "return c ? a : b"
        # and "x = c ? a : b" always take one arm (?: binds after && and ||).
        q = code.find(" ? ")
        if q >= 0 and code.find(" : ", q) >= 0:
            m = None
            for m in re.finditer(r"\breturn |(?<![=!<>]) = ", code[:q]):
                pass
            if m is not None:
                at = m.end()
                add(at + 1, "condition made false", line[:at] + "false && " + line[at:])
                add(at + 1, "condition made true", line[:at] + "true || " + line[at:])
        # A negation dropped: "!x" -> "x" (not "!=").
        for m in re.finditer(r"!(?!=)", code):
            add(m.start() + 1, "'!' dropped", line[:m.start()] + line[m.start() + 1:])
        # A whole one-line statement dropped.
        if (starts_statement and stripped.endswith(";") and not stripped.startswith(("return", "}", "case", "default"))
                and code.count("(") == code.count(")") and not stripped.startswith(
                    ("const ", "constexpr ", "static ", "using ", "struct ", "enum ", "namespace"))):
            indent = line[:len(line) - len(line.lstrip())]
            add(len(indent) + 1, "statement dropped", indent + "// (dropped)")
    return lines, found


class Worker:
    def __init__(self, index, scratch, windows=False):
        self.index = index
        self.windows = windows
        self.dir = os.path.join(scratch, f"w{index}")
        self.src = os.path.join(self.dir, "src")
        self.build = os.path.join(self.dir, "build")
        self.baseline = {}  # rel_path -> {object path: saved copy}
        self.inputs = {}  # (rel_path, program) -> whether the program has its objects

    def log(self, name):
        return os.path.join(self.dir, name)

    def run(self, cmd, log_name, timeout, file_size_limit=None):
        def limit():
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        with open(self.log(log_name), "w") as log:
            try:
                return subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT, timeout=timeout,
                                      cwd=self.build, preexec_fn=limit).returncode
            except subprocess.TimeoutExpired:
                return None

    def prepare(self, files, fresh):
        if fresh:
            shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.build, exist_ok=True)
        listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT,
                                check=True, capture_output=True).stdout.decode().split("\0")
        for rel in filter(None, listed):
            from_path = os.path.join(ROOT, rel)
            if not os.path.isfile(from_path) and not os.path.islink(from_path):
                continue  # deleted in the working tree
            to = os.path.join(self.src, rel)
            if os.path.lexists(to) and filecmp.cmp(from_path, to, shallow=False):
                continue  # kept from an earlier run, so that its build stays current
            os.makedirs(os.path.dirname(to), exist_ok=True)
            if os.path.lexists(to):
                os.remove(to)
            # A new modification time, never the source's: an object built
            # from a change must not look newer than the file put back.
            if os.path.islink(from_path):
                os.symlink(os.readlink(from_path), to)
            else:
                shutil.copyfile(from_path, to)
                shutil.copymode(from_path, to)
        configure = ["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", "-DSAMPLE_TOOLS_BUILD_TESTS=ON"]
        if self.windows:
            # As the windows-x86 preset: GoogleTest built by the cross compiler.
            configure += [f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(self.src, MINGW_TOOLCHAIN)}",
                          "-DSAMPLE_TOOLS_GTEST_FROM_SOURCE=ON"]
        if self.run(configure, "configure.log", 600) != 0:
            raise RuntimeError(f"worker {self.index}: configure failed, see {self.log('configure.log')}")
        if self.run(["cmake", "--build", self.build, "-j1"], "build.log", 1800) != 0:
            raise RuntimeError(f"worker {self.index}: build failed, see {self.log('build.log')}")
        for rel in files:
            saved = {}
            for obj in self.objects_of(rel):
                copy = obj + ".sweep-baseline"
                shutil.copy2(obj, copy)
                saved[obj] = copy
            if not saved:
                raise RuntimeError(f"worker {self.index}: no object is built from {rel}")
            self.baseline[rel] = saved

    def objects_of(self, rel):
        """The objects built from a source; for a header, those of every
        source that includes it, by the compiler's own dependency lists."""
        if not rel.endswith(".h"):
            names = (os.path.basename(rel) + ".o", os.path.basename(rel) + ".obj")
            found = []
            for dirpath, _, filenames in os.walk(self.build):
                if "CMakeFiles" in dirpath:
                    found += [os.path.join(dirpath, n) for n in names if n in filenames]
            return sorted(found)
        deps = subprocess.run(["ninja", "-C", self.build, "-t", "deps"], check=True,
                              capture_output=True, text=True).stdout
        header = os.path.join(self.src, rel)
        found = set()
        target = None
        for line in deps.split("\n"):
            if line and not line.startswith(" "):
                target = line.split(":")[0]
            elif target and os.path.normpath(os.path.join(self.build, line.strip())) == header:
                found.add(os.path.join(self.build, target))
        return sorted(found)

    def builds_into(self, rel, program):
        """Whether an object built from the file is in the program, or in a
        library that it links."""
        key = (rel, program)
        if key not in self.inputs:
            listed = subprocess.run(["ninja", "-C", self.build, "-t", "inputs", program],
                                    check=True, capture_output=True, text=True).stdout.split()
            inputs = {os.path.normpath(os.path.join(self.build, p)) for p in listed}
            self.inputs[key] = any(os.path.normpath(obj) in inputs for obj in self.baseline[rel])
        return self.inputs[key]

    def try_mutant(self, rel, text, timeout):
        path = os.path.join(self.src, rel)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        stages = STAGES[rel.split("/")[0]]
        whole_built = False
        for stage, (include, exclude, test_timeout, size_limit, *program) in enumerate(stages):
            if program and not self.builds_into(rel, program[0]):
                continue  # that program has no object built from the file
            if not whole_built and not program:
                build = self.run(["cmake", "--build", self.build, "-j1"], "mutant-build.log", 600)
                if build != 0:
                    return "no build", ""
                if all(filecmp.cmp(obj, copy, shallow=False)
                       for obj, copy in self.baseline[rel].items()):
                    return "same code", ""
                whole_built = True
            elif program:
                build = self.run(["cmake", "--build", self.build, "-j1", "--target", program[0]],
                                 "mutant-build.log", 600)
                if build != 0:
                    return "no build", ""
            log_name = f"mutant-test-{stage}.log"
            selection = ["-R", include] + (["-E", exclude] if exclude else [])
            rc = self.run(["ctest", "--test-dir", self.build, "--stop-on-failure", "-j2",
                           "--timeout", str(test_timeout), "--no-tests=ignore"] + selection,
                          log_name, timeout, size_limit)
            if rc != 0:
                with open(self.log(log_name), errors="replace") as f:
                    log = f.read()
                failed = re.findall(r"^\s*\d+ - (\S+) \(", log, re.MULTILINE)
                return "killed", failed[0] if failed else ("timeout" if rc is None else "ctest failed")
        return "survived", ""

    def restore(self, rel):
        # copyfile: the file gets a new modification time, so that the next
        # build replaces the objects built from the change.
        shutil.copyfile(os.path.join(ROOT, rel), os.path.join(self.src, rel))


def load_known():
    """Known survivors: lines "file | line | changed line | why", the lines
    stripped as the report prints them ('#' starts a comment line)."""
    known = {}
    if not os.path.exists(KNOWN_FILE):
        return known
    with open(KNOWN_FILE, encoding="utf-8") as f:
        for raw in f:
            if not raw.strip() or raw.lstrip().startswith("#"):
                continue
            parts = [p.strip() for p in raw.rstrip("\n").split(" | ")]
            if len(parts) == 4:
                known[(parts[0], parts[1], parts[2])] = parts[3]
    return known


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--scratch")
    parser.add_argument("--windows", action="store_true",
                        help="the Windows build under Wine, on the lines only it compiles")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--fresh", action="store_true",
                        help="configure and build every worker's copy from nothing")
    parser.add_argument("--match", help="only the changes whose report line holds this text")
    parser.add_argument("--lines",
                        help="only the changes on lines FROM-TO (of every FILE); several ranges "
                             "joined by commas")
    parser.add_argument("--timeout", type=int, default=600, help="seconds for one change's tests")
    args = parser.parse_args()
    line_ranges = [(1, float("inf"))]
    if args.lines:
        line_ranges = []
        for part in args.lines.split(","):
            m = re.fullmatch(r"(\d+)-(\d+)", part)
            if m is None:
                parser.error("--lines: FROM-TO, two line numbers, or several such, joined by commas")
            line_ranges.append((int(m.group(1)), int(m.group(2))))
    if args.scratch is None:
        args.scratch = os.path.join(ROOT, "build", "sweep-windows" if args.windows else "sweep")

    work = []
    files = args.files or (WINDOWS_FILES if args.windows else DEFAULT_FILES)
    for rel in files:
        rel = os.path.relpath(os.path.abspath(rel), ROOT) if os.path.isabs(rel) else rel
        if rel.split("/")[0] not in STAGES:
            parser.error(f"{rel}: not a source of sample_echo/, node_queue/ or bench/")
        only = None
        if args.windows:
            with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
                only = windows_only_lines(f.read().split("\n"))
        lines, found = mutants_of(rel, only)
        for number, col, what, new_line in found:
            text = "\n".join(lines[:number - 1] + [new_line] + lines[number:])
            item = (rel, number, col, what, lines[number - 1].strip(), new_line.strip(), text)
            if not any(low <= number <= high for low, high in line_ranges):
                continue
            if args.match is None or args.match in "{}:{}:{}: {}: {}  =>  {}".format(*item[:6]):
                work.append(item)
    if args.list:
        for rel, number, col, what, old_line, new_line, _ in work:
            print(f"{rel}:{number}:{col}: {what}: {old_line}  =>  {new_line}")
        print(f"{len(work)} changes")
        return 0

    start = time.monotonic()
    workers = [Worker(i, os.path.abspath(args.scratch), args.windows) for i in range(args.jobs)]
    print(f"{len(work)} changes; preparing {len(workers)} scratch builds in {args.scratch}",
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(lambda w: w.prepare(sorted(set(x[0] for x in work)), args.fresh), workers))
    print(f"prepared in {time.monotonic() - start:.0f} s", flush=True)

    free = list(workers)
    lock = threading.Lock()
    results = []

    def one(item):
        with lock:
            w = free.pop()
        try:
            outcome, by = w.try_mutant(item[0], item[6], args.timeout)
            w.restore(item[0])
        finally:
            with lock:
                free.append(w)
        rel, number, col, what = item[:4]
        line = f"{rel}:{number}:{col}: {what}: {outcome}" + (f" ({by})" if by else "")
        print(line, flush=True)
        return item, outcome, by

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        results = list(pool.map(one, work))

    known = load_known()
    counts = {}
    unknown = []
    print("\nsurvivors:")
    for item, outcome, _ in results:
        counts[outcome] = counts.get(outcome, 0) + 1
        if outcome != "survived":
            continue
        rel, number, col, what, old_line, new_line, _ = item
        reason = known.get((rel, old_line, new_line))
        print(f"  {rel}:{number}:{col}: {what}: {old_line}  =>  {new_line}\n    "
              + (f"known: {reason}" if reason else "NOT KNOWN to be harmless"))
        if reason is None:
            unknown.append(item)
    summary = ", ".join(f"{counts.get(k, 0)} {k}"
                        for k in ("killed", "survived", "same code", "no build"))
    print(f"\n{len(results)} changes: {summary}; {len(unknown)} survivor(s) not known to be "
          f"harmless; {time.monotonic() - start:.0f} s")
    return 1 if unknown else 0


if __name__ == "__main__":
    sys.exit(main())
