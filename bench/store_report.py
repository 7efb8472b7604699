#!/usr/bin/env python3
"""Turns the JSON output of quillet_store_bench into the Markdown table of docs/performance.md.

    quillet_store_bench --benchmark_out=out.json --benchmark_out_format=json
    bench/store_report.py out.json [more.json ...]
"""
import json
import re
import sys

rows = {}
sizes = []
for path in sys.argv[1:]:
    with open(path) as f:
        report = json.load(f)
    for b in report["benchmarks"]:
        name = b.get("run_name", b["name"])
        match = re.match(r"(.+)/(\d+[kM])/", name + "/")
        if not match:
            continue
        case, size = match.group(1), match.group(2)
        if size not in sizes:
            sizes.append(size)
        entry = rows.setdefault(case, {}).setdefault(size, {})
        aggregate = b.get("aggregate_name")
        if aggregate in ("median", "p95"):
            unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
            entry[aggregate] = b["real_time"] * unit
            entry[aggregate + "_cpu"] = b["cpu_time"] * unit
        elif "bytes_per_clip" in b:
            entry["bytes"] = b["bytes_per_clip"]
            entry["mib"] = b["MiB"]
            entry["chars"] = b.get("char_index_bytes_per_clip", 0)


def cell(entry):
    if "bytes" in entry:
        return "%.0f B/clip (%.0f MiB; character index %.0f B/clip)" % (
            entry["bytes"], entry["mib"], entry["chars"])
    if "median" not in entry:
        return ""
    return "%.2f / %.2f (cpu %.2f / %.2f)" % (
        entry["median"], entry["p95"], entry["median_cpu"], entry["p95_cpu"])


print("| case | " + " | ".join(sizes) + " |")
print("|---|" + "---|" * len(sizes))
for case, by_size in rows.items():
    print("| %s | %s |" % (case, " | ".join(cell(by_size.get(s, {})) for s in sizes)))
