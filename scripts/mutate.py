#!/usr/bin/env python3
"""Mutation run: plants single-point faults in src/ and onvif-open/src/ one at
a time and reports which test catches each.

The faults are data (tests/mutation/faults.ini). Each names a file, an exact
snippet that must occur in it exactly once, its replacement, and the presets
to run. The run never touches the working tree: it copies the tree into
scratch copies (build/mutate/copy-N), builds each needed preset there once,
and then works through the faults in parallel, one fault per copy at a time:
write the mutated file, build incrementally, run ctest, restore the file.

A fault whose snippet is no longer found (or found more than once) is
reported as stale and not run. A fault marked `equivalent` is run all the
same; its survival is expected and explained by the table.

Usage: scripts/mutate.py [--jobs N] [--build-jobs M] [--only ID,...]
                         [--room ROOM,...] [--check] [--keep-going]
Run before a release, not in every CI run. Exit status 0 only if every fault
was caught or is explained as equivalent, and no entry is stale.
"""

import argparse
import configparser
import fcntl
import os
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "tests", "mutation", "faults.ini")
SCRATCH = os.path.join(ROOT, "build", "mutate")
# The rooms: each folder of src/, and the open OnvifSDK's onvif-open/src
# (room "open", for the files at its top) with each of its folders
# ("open-<folder>"). Room name -> folder.
OPEN_SRC = "onvif-open/src"


def _folders(top):
    return sorted(d for d in os.listdir(os.path.join(ROOT, top))
                  if os.path.isdir(os.path.join(ROOT, top, d)))


ROOMS = dict([(d, "src/" + d) for d in _folders("src")] + [("open", OPEN_SRC)]
             + [("open-" + d, OPEN_SRC + "/" + d) for d in _folders(OPEN_SRC)])


def room_of(path):
    parts = path.split("/")
    if len(parts) > 2 and parts[0] == "src":
        return parts[1]
    if path.startswith(OPEN_SRC + "/"):
        rest = parts[2:]
        return "open-" + rest[0] if len(rest) > 1 else "open"
    return "?"

# Per preset: ctest arguments and a time-out per test (seconds). A mutant
# that hangs a test is caught by the time-out. The mingw preset is built and
# its ABI checks run (the export and import tables); its Wine runs are left
# to scripts/test-all.sh.
PRESETS = {
    "x86_64": {"ctest": [], "timeout": 120},
    "i386": {"ctest": [], "timeout": 120},
    "tsan": {"ctest": [], "timeout": 300},
    "asan": {"ctest": [], "timeout": 300},
    "mingw": {"ctest": ["-R", "^abi_"], "timeout": 120},
}


def unescape(text):
    """Table values: \\n is a line break, \\t a tab, \\s a space, \\\\ a
    backslash (so snippets may start or end with blanks)."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "s": " ", "\\": "\\"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Fault:
    def __init__(self, ident, section):
        self.ident = ident
        self.file = section.get("file", "").strip()
        # One fault may need the same change in more than one place (a
        # declaration and its definition): find.2, replace.2 and file.2
        # (default: file) name the second place, and so on.
        self.edits = []
        for suffix in ("",) + tuple(".%d" % n for n in range(2, 10)):
            if "find" + suffix in section:
                self.edits.append((section.get("file" + suffix, self.file).strip(),
                                   unescape(section.get("find" + suffix, "")),
                                   unescape(section.get("replace" + suffix, ""))))
        self.presets = section.get("presets", "x86_64").split()
        self.what = section.get("what", "").strip()
        self.equivalent = section.get("equivalent", "").strip()
        self.repeat = int(section.get("repeat", "1"))
        self.repeat_tests = section.get("repeat_tests", "").strip()
        self.room = room_of(self.file)
        self.status = None   # stale | caught | survived | equivalent | equivalent-caught
        self.caught_by = ""  # first preset and tests that failed
        self.seconds = 0.0

    def check(self, root):
        """None if the fault can be planted in root, else why it is stale."""
        if not self.edits:
            return "no text to find"
        for file, find, replace in self.edits:
            path = os.path.join(root, file)
            if not find:
                return "no text to find"
            if find == replace:
                return "replacement equals the text"
            if not os.path.isfile(path):
                return "%s not found" % file
            n = open(path, encoding="utf-8").read().count(find)
            if n == 0:
                return "text not found in %s" % file
            if n > 1:
                return "text found %d times in %s" % (n, file)
        if self.repeat < 1 or (self.repeat > 1 and not self.repeat_tests):
            return "repeat needs a count of at least 1, and repeat_tests"
        if any(p not in PRESETS for p in self.presets):
            return "unknown preset in %s" % " ".join(self.presets)
        return None


def load_table(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return [Fault(name, parser[name]) for name in parser.sections()]


def tree_files():
    """Tracked files and untracked ones that are not ignored."""
    out = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT,
                         check=True, stdout=subprocess.PIPE).stdout.decode()
    files = [p for p in out.split("\0") if p and os.path.isfile(os.path.join(ROOT, p))]
    # npm's installed modules are ignored by git but the peers' tests need
    # them: each package.json's node_modules is copied along.
    for package in [p for p in files if os.path.basename(p) == "package.json"]:
        modules = os.path.join(ROOT, os.path.dirname(package), "node_modules")
        for base, _, names in os.walk(modules):
            files.extend(os.path.relpath(os.path.join(base, n), ROOT) for n in names
                         if os.path.isfile(os.path.join(base, n)))
    return files


def sync_copy(dest, files):
    """Brings dest up to the working tree; rewrites only files that differ,
    so that a later run builds incrementally."""
    wanted = set(files)
    for rel in files:
        src, dst = os.path.join(ROOT, rel), os.path.join(dest, rel)
        with open(src, "rb") as f:
            data = f.read()
        if os.path.isfile(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, "wb") as f:
            f.write(data)
        shutil.copymode(src, dst)
    for base, dirs, names in os.walk(dest):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(base, d), dest) != "build"]
        for name in names:
            rel = os.path.relpath(os.path.join(base, name), dest)
            if rel not in wanted:
                os.remove(os.path.join(base, name))


def run(cmd, cwd, log, timeout=None):
    with open(log, "ab") as f:
        f.write(("$ " + " ".join(cmd) + "\n").encode())
        f.flush()
        try:
            p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=timeout)
        except subprocess.TimeoutExpired as e:
            f.write(e.stdout or b"")
            return 124, (e.stdout or b"").decode(errors="replace")
        f.write(p.stdout)
        return p.returncode, p.stdout.decode(errors="replace")


# "12/43 Test #26: name ......***Failed  12.04 sec", also "...Subprocess
# aborted***Exception:  0.25 sec"; a line without *** is a pass.
STATUS_LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+\s*(.*?)\s+[\d.]+ sec")
SANITIZER = re.compile(r"(ThreadSanitizer|AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer): ([a-z-]+(?: (?!on\b)[a-z-]+)?)")
GTEST_FAILED = re.compile(r"^\[  FAILED  \] (\S+\.\S+?)(?: \(\d+ ms\)|,|$)")


def failures(output):
    """The failed ctest tests, each with the gtest cases that failed in it."""
    found, current = {}, None
    for line in output.splitlines():
        m = STATUS_LINE.match(line)
        if m:
            current = m.group(1) if "***" in m.group(2) else None
            if current:
                found.setdefault(current, [])
                reason = m.group(2).replace("***", " ").strip()
                if "Timeout" in reason:
                    found[current].append("time-out")
                elif "Exception" in reason or "SEGFAULT" in reason or "Child aborted" in reason:
                    found[current].append(reason.replace("***", "").strip().lower())
            continue
        m = GTEST_FAILED.match(line)
        if m and current and m.group(1) not in found[current]:
            found[current].append(m.group(1))
        m = SANITIZER.search(line)
        if m and current:
            report = m.group(1).lower() + ": " + m.group(2)
            if report not in found[current]:
                found[current].append(report)
    if not found and "tests failed" in output:
        found["ctest"] = []
    return found


def describe(found):
    parts = []
    for test, cases in sorted(found.items()):
        parts.append(test + (" (" + ", ".join(cases[:4]) + (", ..." if len(cases) > 4 else "")
                             + ")" if cases else ""))
    return "; ".join(parts)


class Copy:
    def __init__(self, index, args):
        self.dir = os.path.join(SCRATCH, "copy-%d" % index)
        self.log = os.path.join(SCRATCH, "copy-%d.log" % index)
        self.args = args
        self.ready = set()

    def built_before(self, preset):
        """Whether an earlier run left this preset's build folder here."""
        return os.path.isfile(os.path.join(self.dir, "build", preset, "build.ninja"))

    def build(self, preset):
        bdir = os.path.join(self.dir, "build", preset)
        if preset not in self.ready:
            if not os.path.isfile(os.path.join(bdir, "build.ninja")):
                rc, out = run(["cmake", "--preset", preset], self.dir, self.log)
                if rc != 0:
                    raise RuntimeError("configure %s failed in %s:\n%s" % (preset, self.dir, out[-2000:]))
            self.ready.add(preset)
        return run(["cmake", "--build", "--preset", preset, "-j", str(self.args.build_jobs)],
                   self.dir, self.log)

    def test(self, preset, only=None, runs=1):
        spec = PRESETS[preset]
        cmd = ["ctest", "--preset", preset, "-j", str(self.args.test_jobs), "--timeout",
               str(spec["timeout"])]
        if only:
            # Each chosen test again, until it fails or has run `runs` times.
            cmd += ["-R", only, "--repeat", "until-fail:%d" % runs]
        else:
            cmd += spec["ctest"]
        return run(cmd, self.dir, self.log, timeout=spec["timeout"] * 4 * runs)

    def try_fault(self, fault):
        originals = {}
        for file, _, _ in fault.edits:
            path = os.path.join(self.dir, file)
            originals[path] = open(path, encoding="utf-8").read()
        try:
            for file, find, replace in fault.edits:
                path = os.path.join(self.dir, file)
                text = open(path, encoding="utf-8").read()
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace(find, replace, 1))
            for preset in fault.presets:
                rc, out = self.build(preset)
                if rc != 0:
                    errors = [l for l in out.splitlines() if "error:" in l or "Error " in l]
                    return "build %s (%s)" % (preset, (errors[0].strip()[:160] if errors else "failed"))
                rc, out = self.test(preset)
                if rc != 0:
                    return "%s: %s" % (preset, describe(failures(out)) or "ctest failed")
                if fault.repeat > 1:
                    rc, out = self.test(preset, fault.repeat_tests, fault.repeat - 1)
                    if rc != 0:
                        return "%s, in one of %d more runs: %s" % (
                            preset, fault.repeat - 1, describe(failures(out)) or "ctest failed")
            return ""
        finally:
            for path, text in originals.items():
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--jobs", type=int, default=4, help="scratch copies run in parallel (4)")
    ap.add_argument("--build-jobs", type=int, default=2, help="build jobs per copy (2)")
    ap.add_argument("--test-jobs", type=int, default=4, help="ctest jobs per copy (4)")
    ap.add_argument("--only", default="", help="comma-separated fault ids")
    ap.add_argument("--room", default="", help="comma-separated rooms (folders of src/; open, open-<folder>)")
    ap.add_argument("--check", action="store_true",
                    help="only check the table against the tree (stale entries, rooms)")
    ap.add_argument("--report", default=os.path.join(SCRATCH, "report.md"))
    args = ap.parse_args()
    # Builds that tests start themselves (the package tests configure and
    # build projects of their own) take the copy's share of the machine, not
    # all of it: four copies with a nested build each at full width slow
    # every test enough for time-outs to pass for catches.
    os.environ["CMAKE_BUILD_PARALLEL_LEVEL"] = str(args.build_jobs)

    faults = load_table(TABLE)
    for fault in faults:
        why = fault.check(ROOT)
        if why:
            fault.status, fault.caught_by = "stale", why
    uncovered = [r for r in ROOMS if not any(f.room == r and f.status != "stale" for f in faults)]
    chosen = [f for f in faults if f.status != "stale"
              and (not args.only or f.ident in args.only.split(","))
              and (not args.room or f.room in args.room.split(","))]

    if args.check:
        for f in faults:
            if f.status == "stale":
                print("stale: [%s] %s: %s" % (f.ident, f.file, f.caught_by))
        for r in uncovered:
            print("room without faults: %s" % ROOMS[r])
        print("%d faults, %d stale, rooms %s" % (len(faults), sum(f.status == "stale" for f in faults),
                                                 " ".join(sorted(ROOMS))))
        return 1 if uncovered or any(f.status == "stale" for f in faults) else 0

    started = time.time()
    os.makedirs(SCRATCH, exist_ok=True)
    # One run at a time: a second would rewrite the copies under the first.
    lock_file = open(os.path.join(SCRATCH, ".lock"), "w")
    try:
        fcntl.flock(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        print("another mutation run is using %s" % SCRATCH, file=sys.stderr)
        return 2
    files = tree_files()
    copies = [Copy(i, args) for i in range(max(1, min(args.jobs, len(chosen) or 1)))]
    assign_homes(copies, chosen)

    # Scratch copies brought up to the tree; each builds x86_64 and the
    # presets of its home faults, and runs the unmutated tree's tests of the
    # presets it is first for: they must pass before any fault counts.
    tested = set()
    for copy in copies:
        copy.baseline = [p for p in copy.presets if p not in tested]
        tested.update(copy.presets)

    def prepare(copy):
        open(copy.log, "w").close()
        sync_copy(copy.dir, files)
        for preset in copy.presets:
            rc, out = copy.build(preset)
            if rc != 0:
                raise RuntimeError("baseline build %s failed in %s (see %s)" % (preset, copy.dir, copy.log))
            if preset in copy.baseline:
                rc, out = copy.test(preset)
                if rc != 0:
                    raise RuntimeError("baseline %s fails without a fault: %s" %
                                       (preset, describe(failures(out)) or "see " + copy.log))

    errors = []
    threads = [threading.Thread(target=lambda c=c: _guard(errors, prepare, c)) for c in copies]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 2
    prepared = time.time()
    print("scratch copies ready in %.0f s: %s" % (
        prepared - started, "; ".join("copy-%d %s" % (i, " ".join(c.presets))
                                      for i, c in enumerate(copies))), flush=True)

    # Each copy takes its home faults first, then any that needs x86_64 only.
    pending = sorted(chosen, key=lambda f: (f.presets, f.file))
    lock = threading.Lock()
    done = [0]

    def next_fault(copy):
        with lock:
            for want_home in (True, False):
                for i, f in enumerate(pending):
                    if (f.home is copy) if want_home else (f.home is None):
                        return pending.pop(i)
        return None

    def worker(copy):
        while True:
            fault = next_fault(copy)
            if fault is None:
                return
            t0 = time.time()
            caught = copy.try_fault(fault)
            fault.seconds = time.time() - t0
            if fault.equivalent:
                fault.status = "equivalent-caught" if caught else "equivalent"
            else:
                fault.status = "caught" if caught else "survived"
            fault.caught_by = caught
            with lock:
                done[0] += 1
                print("[%d/%d] %-10s %-40s %s" % (done[0], len(chosen), fault.status, fault.ident,
                                                   caught or fault.equivalent), flush=True)

    threads = [threading.Thread(target=lambda c=c: _guard(errors, worker, c)) for c in copies]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    finished = time.time()
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 2

    write_report(args.report, faults, chosen, uncovered, prepared - started, finished - prepared,
                 len(copies))
    print(open(args.report, encoding="utf-8").read())
    bad = [f for f in faults if f.status in ("survived", "stale", "equivalent-caught")]
    return 1 if bad or uncovered else 0


def assign_homes(copies, faults):
    """Every copy builds x86_64. A fault that needs other presets gets a home
    copy, chosen so that each of those presets is built in as few copies as
    possible: the copy that has most of them already (or built them in an
    earlier run), else the least loaded."""
    for copy in copies:
        copy.presets = ["x86_64"]
        copy.load = 0
    for f in faults:
        f.home = None
    groups = {}
    for f in faults:
        extra = tuple(p for p in f.presets if p != "x86_64")
        if extra:
            groups.setdefault(extra, []).append(f)
    for extra in sorted(groups, key=lambda e: (-len(e), e)):
        home = max(copies, key=lambda c: (sum(p in c.presets for p in extra),
                                          sum(c.built_before(p) for p in extra), -c.load))
        for p in extra:
            if p not in home.presets:
                home.presets.append(p)
        home.load += len(groups[extra])
        for f in groups[extra]:
            f.home = home


def _guard(errors, fn, *a):
    try:
        fn(*a)
    except Exception as e:  # reported once all threads are done
        errors.append(str(e))


def write_report(path, faults, chosen, uncovered, prepare_s, run_s, copies):
    counts = {}
    for f in faults:
        if f.status:
            counts[f.status] = counts.get(f.status, 0) + 1
    lines = ["# Mutation run", "",
             "%d faults run in %d scratch copies: %s. Preparing the copies took %.0f s, the "
             "faults %.0f s." % (len(chosen), copies,
                                 ", ".join("%d %s" % (n, s) for s, n in sorted(counts.items())),
                                 prepare_s, run_s), ""]
    for r in uncovered:
        lines.append("Room without faults: %s" % ROOMS[r])
    lines += ["| fault | room | what | result | caught by / why not |", "|---|---|---|---|---|"]
    for f in faults:
        if not f.status:
            continue
        why = f.caught_by if f.status != "equivalent" else "equivalent: " + f.equivalent
        lines.append("| %s | %s | %s | %s | %s |" % (f.ident, f.room, f.what.replace("|", "/"),
                                                    f.status, why.replace("|", "/")))
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
