#!/usr/bin/python3
"""What scripts/test reads back from a ctest run in BUILD.

test_report.py slowest BUILD [N]: the N (10) slowest tests: each gtest case of the unit shards
(their test-results/*.json) and each other ctest entry (its last time in CTestCostData.txt);
then the slowest unit shard of each test program, whose limit is the shards' own.

test_report.py tracer-only BUILD: exits 0 when every test of the last run's failures ended with
LeakSanitizer's tracer failing at exit and its output shows no sanitizer finding and no failed
gtest check, printing their names; else 1. The test is then run once more and must pass. Under load the tracer can crash at the exit of a program
that drew to a window, after all its checks passed: only such a test is run again."""
import glob
import json
import os
import re
import sys

TRACER = "LeakSanitizer has encountered a fatal error"
# A real finding or a failed check in the same output: that test is not run again.
FAILED_SIGNS = ("[  FAILED  ]", "ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer: detected")


def seconds(text):
    return float(text.rstrip("s") or 0)


def slowest(build, count):
    rows = []
    for path in glob.glob(os.path.join(build, "test-results", "*.json")):
        try:
            with open(path) as f:
                report = json.load(f)
        except (OSError, ValueError):
            continue
        for suite in report.get("testsuites", []):
            for case in suite.get("testsuite", []):
                rows.append((seconds(case.get("time", "0s")), "%s.%s" % (suite["name"], case["name"])))
    shards = {}
    cost = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    if os.path.exists(cost):
        with open(cost) as f:
            for line in f:
                parts = line.split()
                if len(parts) != 3 or parts[0].startswith("xvfb_"):
                    continue
                if parts[0].startswith("unit."):
                    program = parts[0].rsplit(".", 1)[0]
                    shards[program] = max(shards.get(program, (0.0, "")), (float(parts[2]), parts[0]))
                else:
                    rows.append((float(parts[2]), parts[0]))
    rows.sort(reverse=True)
    print("slowest tests:")
    for time, name in rows[:count]:
        print("  %8.2f s  %s" % (time, name))
    if shards:
        print("slowest unit shards:")
        for time, name in sorted(shards.values(), reverse=True):
            print("  %8.2f s  %s" % (time, name))


def outputs(build):
    """The output of each test in the last run, by name (ctest's LastTest.log)."""
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    with open(path, errors="replace") as f:
        log = f.read()
    # The output follows the header block of its test.
    names = re.findall(r"^\d+/\d+ Test: (\S+)$", log, re.M)
    pieces = re.split(r"^\d+/\d+ Test: \S+$", log, flags=re.M)[1:]
    return dict(zip(names, pieces))


def tracer_only(build):
    failed_path = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    if not os.path.exists(failed_path):
        return 1
    with open(failed_path) as f:
        failed = [line.strip().split(":", 1)[1] for line in f if ":" in line]
    texts = outputs(build)
    for name in failed:
        text = texts.get(name, "")
        if TRACER not in text or any(sign in text for sign in FAILED_SIGNS):
            return 1
    print("run again after LeakSanitizer's tracer failed at exit: " + " ".join(failed))
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "slowest":
        slowest(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 10)
    elif len(sys.argv) == 3 and sys.argv[1] == "tracer-only":
        sys.exit(tracer_only(sys.argv[2]))
    else:
        sys.exit(__doc__)
