#!/usr/bin/env python3
"""Counts the cases of the GoogleTest programs that ctest ran.

    gtest_reports.py RESULTS CTEST_LOG

RESULTS is the folder of the programs' XML reports (GTEST_OUTPUT=xml:RESULTS/,
one report per program), CTEST_LOG ctest's output of the same run. Prints, one
line each:

    FAILED: <suite>.<case>
    SKIPPED: <suite>.<case> (<reason>)
    FROM <report>: <passed> <failed> <skipped>
    FROM <ctest log>: 0 <programs that failed outside their cases> 0
        (or, when there is none, NOTE <ctest log>: <what it was read for>)
    COUNTS <passed> <failed> <skipped>

A disabled case counts as skipped ("disabled"). A program that ctest lists as
failed while its report holds no failed case (it died, or failed after its
cases, as a sanitizer's leak report does) counts as one failed case of its
own, and so does a report that cannot be read.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET


def case_verdict(case):
    """'passed', 'failed' or 'skipped', and the reason of a skipped case."""
    if case.find("failure") is not None:
        return "failed", ""
    if case.get("status") == "notrun":
        return "skipped", "disabled"
    skipped = case.find("skipped")
    if skipped is not None or case.get("result") == "skipped":
        # GoogleTest's message is "<file>:<line>\n<the reason given>".
        message = skipped.get("message", "") if skipped is not None else ""
        lines = [line for line in message.replace("\r", "").split("\n") if line.strip()]
        return "skipped", lines[-1] if lines else "skipped"
    return "passed", ""


def count_report(path, out):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    root = ET.parse(path).getroot()
    for case in root.iter("testcase"):
        verdict, reason = case_verdict(case)
        counts[verdict] += 1
        name = f"{case.get('classname', '')}.{case.get('name', '')}"
        if verdict == "failed":
            out.append(f"FAILED: {name}")
        elif verdict == "skipped":
            out.append(f"SKIPPED: {name} ({reason})")
    return counts


def failed_programs(ctest_log):
    """ctest's "The following tests FAILED:" list: (program, verdict)."""
    try:
        with open(ctest_log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return []
    found = []
    in_list = False
    for line in text.splitlines():
        if line.startswith("The following tests FAILED:"):
            in_list = True
            continue
        if in_list:
            m = re.match(r"^\s+\d+ - (.+) \(([^()]*)\)\s*$", line)
            if not m:
                break
            found.append((m.group(1), m.group(2)))
    return found


def main(results, ctest_log):
    out = []
    total = {"passed": 0, "failed": 0, "skipped": 0}
    has_failure = {}
    reports = sorted(f for f in os.listdir(results) if f.endswith(".xml")) if os.path.isdir(results) else []
    for name in reports:
        path = os.path.join(results, name)
        try:
            counts = count_report(path, out)
        except (ET.ParseError, OSError) as e:
            counts = {"passed": 0, "failed": 1, "skipped": 0}
            out.append(f"FAILED: {name[:-4]} (its report {path} cannot be read: {e})")
        has_failure[name[:-4]] = counts["failed"] > 0
        out.append(f"FROM {path}: {counts['passed']} {counts['failed']} {counts['skipped']}")
        for k in total:
            total[k] += counts[k]
    outside = 0
    for program, verdict in failed_programs(ctest_log):
        if not has_failure.get(program):
            outside += 1
            out.append(f"FAILED: {program} (the program ended with {verdict} outside its cases)")
    total["failed"] += outside
    if outside:
        out.append(f"FROM {ctest_log}: 0 {outside} 0")
    else:
        out.append(f"NOTE {ctest_log}: (ctest's verdicts: no program failed outside its cases)")
    out.append(f"COUNTS {total['passed']} {total['failed']} {total['skipped']}")
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: gtest_reports.py RESULTS CTEST_LOG")
    main(sys.argv[1], sys.argv[2])
