#!/usr/bin/env python3
"""The benchmark report of bench/run.

  report.py RESULTS REPORT   writes REPORT/REPORT.md and REPORT/ratios.png from the
                             hyperfine exports (ID.json) and run details (ID.meta)
                             that bench/run left in RESULTS
  report.py --brief ID.meta  prints one run's medians and ratios (bench/run's progress)
  report.py --merge OUT IN...  joins hyperfine exports of the same commands (rounds)
                             into one export OUT of the same form
"""
import json
import os
import statistics
import shutil
import subprocess
import sys

TREE_LABEL = {"tree": "generated tree", "usr": "/usr", "copy": "tmpfs copy of the generated tree",
              "tree-cold": "generated tree, cold", "usr-cold": "/usr, cold"}
TREE_ORDER = {"tree": 0, "copy": 0, "usr": 1, "tree-cold": 2, "usr-cold": 3}
# The chart's bars per workload, in TREE_ORDER: label and colour.
BARS = [("generated tree", "#3b75af"), ("/usr", "#ef8636"),
        ("generated tree, cold", "#8fb3d9"), ("/usr, cold", "#f5bf8e")]


def read_meta(path):
    meta = {"rows": []}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "row":
                meta["rows"].append({"role": parts[1], "name": parts[2], "cmd": parts[3]})
            elif parts[0] == "version":
                meta.setdefault("versions", []).append((parts[1], parts[2]))
            else:
                meta[parts[0]] = parts[1] if len(parts) > 1 else ""
    return meta


def load_run(meta_path):
    """The run's details with each row's median, spread and exit codes (seconds)."""
    meta = read_meta(meta_path)
    json_path = meta_path[: -len(".meta")] + ".json"
    results = {r["command"]: r for r in json.load(open(json_path))["results"]}
    for row in meta["rows"]:
        r = results.get(row["name"])
        row["median"] = r["median"] if r else None
        row["stddev"] = (r.get("stddev") or 0.0) if r else None
        # A peer's exit status 1 is "nothing found" (grep, rg); ours and higher ones count.
        worst = 0 if row["role"] == "tool" else 1
        row["failed"] = bool(r and any(c > worst for c in (r.get("exit_codes") or []) if c is not None))
    meta["tool"] = next(r for r in meta["rows"] if r["role"] == "tool")
    meta["base"] = next(r for r in meta["rows"] if r["role"] in ("floor", "ref"))
    tool, base = meta["tool"]["median"], meta["base"]["median"]
    meta["ratio"] = tool / base if tool and base else None
    target = float(meta["target"]) if meta.get("target") else None
    meta["met"] = None if meta["ratio"] is None or target is None else meta["ratio"] <= target
    limit = int(meta["memory_limit"]) if meta.get("memory_limit") else None
    rss = int(meta["memory"]) if meta.get("memory") else None
    meta["rss"] = rss
    meta["memory_met"] = None if limit is None or rss is None else rss <= limit
    return meta


def ms(seconds):
    return "–" if seconds is None else f"{seconds * 1000:.1f}"


def ratio(x):
    return "–" if x is None else f"{x:.2f}"


def code(text):
    return "`" + text.replace("|", "\\|").replace("`", "'") + "`"


def short(cmd, meta):
    """The command without the folders of our programs and of the floors."""
    for key in ("bin", "floors"):
        if meta.get(key):
            cmd = cmd.replace(meta[key].rstrip("/") + "/", "")
    return cmd


def brief(meta_path):
    m = load_run(meta_path)
    base = m["base"]["median"]
    for row in m["rows"]:
        r = row["median"] / base if row["median"] and base else None
        flag = "  (exit status)" if row["failed"] else ""
        print(f'    {row["name"]:<44} {ms(row["median"]):>9} ms  {ratio(r):>5}x{flag}')
    verdict = {True: "met", False: "NOT met", None: "?"}[m["met"]]
    extra = f', peak {m["rss"]} KB' if m["rss"] is not None else ""
    print(f'    -> {ratio(m["ratio"])}x, target {m["target"]}: {verdict}{extra}')


def verdict(flag):
    return {True: "met", False: "**not met**", None: "–"}[flag]


def memory_cell(m):
    if m["rss"] is None:
        return "–"
    text = f'{m["rss"] / 1024:.1f} MB'
    if m.get("memory_floor"):
        text += f' (floor {int(m["memory_floor"]) / 1024:.1f})'
    if m["memory_met"] is False:
        text += " **over**"
    return text


def peers_cell(m):
    tool = m["tool"]["median"]
    parts = []
    for row in m["rows"]:
        if row["role"] in ("peer", "ref") and row["median"] and tool:
            parts.append(f'{row["name"]} {tool / row["median"]:.2f}')
    return "; ".join(parts) or "–"


def write_markdown(runs, machine, out):
    lines = []
    w = lines.append
    w("# Benchmark report")
    w("")
    w("Written by `bench/run` (hyperfine; each workload's commands timed together, "
      "medians of the timed runs; warm cache, and cold where the tree says so: the page "
      "cache emptied before every timed run). Ratios are medians divided by the base's "
      "median: the floor program of the work (`../shared/bench/limits` beside the project), or, where the "
      "target names a peer, that peer. A target is met when our program's ratio is at most "
      "the target. Absolute times drift a few per cent between runs; ratios taken in one run "
      "hold within about 0.05.")
    w("")
    w("## Machine")
    w("")
    w("| | |")
    w("|---|---|")
    w(f'| cores (nproc) | {machine.get("cores", "?")} |')
    w(f'| threads of our read-ahead | {machine.get("threads", "?")} (OS2UTILS_THREADS unset: the online '
      f'processors, at most 16); the rows marked "one thread" and the floor workloads run with '
      f'OS2UTILS_THREADS=1; the peers run at their default thread counts |')
    for key, label in (("cpu", "processor"), ("memory", "memory"), ("kernel", "kernel"),
                       ("os", "system"), ("date", "date")):
        w(f"| {label} | {machine.get(key, '?')} |")
    w(f'| load average | {machine.get("load_start", "?")} at the start, '
      f'{machine.get("load_end", "?")} at the end (shared machine) |')
    w(f'| generated tree | mktree.sh N={machine.get("tree_files", "?")}: '
      f'{machine.get("tree_entries", "?")} entries |')
    w(f'| /usr | {machine.get("usr_entries", "?")} entries |')
    w(f'| largest directories | {machine.get("largest", "?")} |')
    w(f'| hyperfine runs | {machine.get("runs", "?")} timed runs per command, in as many '
      f"interleaved rounds (one run of every command per round, the order rotating), "
      f'{machine.get("warmup", "?")} warm-up runs in the first (tmpfs copies: 1, and a fresh '
      f"copy before every run) |")
    w(f'| source | {machine.get("commit", "?")} |')
    versions = ", ".join(f"{p} {v}" for p, v in machine.get("versions", []) if v)
    w(f"| peers | {versions} |")
    w("")
    w("## Summary")
    w("")
    w("| workload | tree | our program | median ms | base | base ms | ratio | target | met | "
      "peak memory | ours ÷ each peer |")
    w("|---|---|---|---:|---|---:|---:|---:|---|---:|---|")
    for m in runs:
        w(f'| {m["area"]}: {m["title"]} | {TREE_LABEL.get(m["tree"], m["tree"])} | '
          f'{code(m["tool"]["name"])} | {ms(m["tool"]["median"])} | {code(m["base"]["name"])} | '
          f'{ms(m["base"]["median"])} | {ratio(m["ratio"])} | {m["target"]} | {verdict(m["met"])} | '
          f"{memory_cell(m)} | {peers_cell(m)} |")
    w("")
    met = sum(1 for m in runs if m["met"])
    w(f"Targets met: {met} of {len(runs)} runs. Peak memory is the maximum resident set "
      "(`/usr/bin/time -f %M`) of one run of our program, the floor's beside it; both grow with "
      "the largest directory, whose sorted listing is held at once, not with the number of "
      f'entries (largest directories: {machine.get("largest", "?")}); where an issue sets a '
      "limit (8 MB), a figure over it is marked **over**.")
    w("")
    w("![ratio to the base per workload, targets marked](ratios.png)")
    w("")
    w("## Workloads")
    w("")
    w("Where a workload's output is checked, its line count is set beside a peer's (not timed). "
      "On /usr they may differ by design: a name holding a backslash is left out of every "
      "listing with everything below it, the wildcard `*` never matches a name holding a "
      "colon, and a link is listed as a file.")
    w("")
    w("Our programs run from the release build's `bin/`, the floors from the folder "
      "`../shared/bench/limits/build.sh` builds; the environment is `DRIVES=C=/ TZ=UTC LC_ALL=C DATEFMT=1 "
      "TIMEFMT=1`, so `C:\\usr` is `/usr`. \"ours ÷ this\" is our program's median divided "
      "by that row's.")
    by_workload = {}
    for m in runs:
        by_workload.setdefault(m["workload"], []).append(m)
    for name, group in by_workload.items():
        first = group[0]
        w("")
        w(f'### {first["area"]}: {first["title"]}')
        w("")
        base_kind = "the floor " if first["base"]["role"] == "floor" else ""
        text = (f'Target: {code(first["tool"]["name"])} within {first["target"]}x of '
                f'{base_kind}{code(first["base"]["name"])}')
        if first.get("memory_limit"):
            text += f'; peak memory at most {int(first["memory_limit"]) // 1024} MB'
        w(text + ".")
        if first.get("note"):
            w("")
            w(first["note"])
        for m in group:
            w("")
            line = (f'**{TREE_LABEL.get(m["tree"], m["tree"])}** (`{m["dir"]}`, measured '
                    f'{m["time"]}, load {m["load"]}): ratio {ratio(m["ratio"])}, '
                    f'{verdict(m["met"])}')
            if m["rss"] is not None:
                line += f'; peak memory {m["rss"]} KB'
                if m["memory_met"] is not None:
                    line += ", within the limit" if m["memory_met"] else ", **over the limit**"
                if m.get("memory_floor"):
                    line += f' (the floor: {m["memory_floor"]} KB)'
            if m.get("lines_tool"):
                diff = int(m["lines_tool"]) - int(m["lines_agree"] or 0)
                same = "the same" if diff == 0 else f"{diff:+d}"
                line += (f'; output lines: ours {m["lines_tool"]}, {m["agree"]} '
                         f'{m["lines_agree"]} ({same})')
            if m.get("shown"):
                line += f'; {m["show"]}: `{m["shown"]}`'
            w(line + ".")
            w("")
            tool = m["tool"]["median"]
            w("| command | role | median ms | ± ms | ratio to base | ours ÷ this |")
            w("|---|---|---:|---:|---:|---:|")
            base = m["base"]["median"]
            for row in m["rows"]:
                r = row["median"] / base if row["median"] and base else None
                q = tool / row["median"] if tool and row["median"] and row["role"] != "tool" else None
                note = " (failed: exit status)" if row["failed"] else ""
                w(f'| {code(short(row["cmd"], m))}{note} | {row["role"]} | {ms(row["median"])} | '
                  f'{ms(row["stddev"])} | {ratio(r)} | {ratio(q)} |')
    w("")
    with open(os.path.join(out, "REPORT.md"), "w") as f:
        f.write("\n".join(lines))


def write_chart(runs, machine, out):
    """A bar per workload and tree (ratio to the base), the target as a black bar."""
    if not shutil.which("gnuplot"):
        print("report.py: gnuplot is missing, no chart", file=sys.stderr)
        return
    names = []
    for m in runs:
        if m["workload"] not in names:
            names.append(m["workload"])
    data = os.path.join(out, ".ratios.dat")
    top = 1.5
    with open(data, "w") as f:
        for i, name in enumerate(names):
            group = [m for m in runs if m["workload"] == name]
            cells = {TREE_ORDER.get(m["tree"], 0): m["ratio"] for m in group}
            target = float(group[0]["target"])
            label = name.replace("_", " ")
            vals = [cells.get(k) for k in range(len(BARS))]
            for v in vals + [target]:
                if v:
                    top = max(top, v * 1.12)
            f.write(f'{i} "{label}" ' + " ".join(f"{v}" if v else "NaN" for v in vals) +
                    f" {target}\n")
    # Only the kinds of bar some workload has take room.
    used = [k for k in range(len(BARS))
            if any(TREE_ORDER.get(m["tree"], 0) == k for m in runs)] or [0]
    width = 0.8 / len(used)
    plots = []
    for slot, k in enumerate(used):
        off = (slot - (len(used) - 1) / 2) * width
        col = 3 + k
        plots.append(f'"{data}" using ($1{off:+.3f}):{col}' + (":xtic(2)" if slot == 0 else "") +
                     f' with boxes lc rgb "{BARS[k][1]}" title "{BARS[k][0]}"')
    target_col = 3 + len(BARS)
    plots.append(f'"" using 1:{target_col}:(0.44):(0.005) with boxxyerrorbars lc rgb "black" '
                 'fs solid 1.0 title "target"')
    for slot, k in enumerate(used):
        off = (slot - (len(used) - 1) / 2) * width
        plots.append(f'"" using ($1{off:+.3f}):{3 + k}:(sprintf("%.2f",${3 + k})) with labels '
                     'offset 0,-0.8 font ",8" tc rgb "white" notitle')
    script = f"""
set terminal pngcairo size 1600,700 font "sans,11"
set output "{os.path.join(out, 'ratios.png')}"
set title "Median time ÷ base (floor, or the peer the target names); lower is better. {machine.get('cores', '?')} cores, {machine.get('threads', '?')} threads, {machine.get('date', '')}"
set ylabel "ratio to the base"
set yrange [0:{top:.2f}]
set xrange [-0.7:{len(names) - 0.3}]
set grid ytics
set xtics rotate by -35 left nomirror
set key top left
set style fill solid 0.8 border -1
set boxwidth {width * 0.95:.3f} absolute
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#555555"
plot """ + ", \\\n     ".join(plots) + "\n"
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data)


def merge(out, parts):
    """One hyperfine export holding every round's times, statistics over all of them."""
    merged = {}
    for part in parts:
        for r in json.load(open(part))["results"]:
            m = merged.setdefault(r["command"], {"command": r["command"], "times": [],
                                                 "exit_codes": [], "user": [], "system": []})
            m["times"] += r["times"]
            m["exit_codes"] += r.get("exit_codes") or []
            m["user"].append(r["user"])
            m["system"].append(r["system"])
    results = []
    for m in merged.values():
        t = m["times"]
        results.append({"command": m["command"], "mean": statistics.fmean(t),
                        "stddev": statistics.stdev(t) if len(t) > 1 else None,
                        "median": statistics.median(t), "user": statistics.fmean(m["user"]),
                        "system": statistics.fmean(m["system"]), "min": min(t), "max": max(t),
                        "times": t, "exit_codes": m["exit_codes"]})
    with open(out, "w") as f:
        json.dump({"results": results}, f, indent=1)


def main():
    if sys.argv[1] == "--merge":
        merge(sys.argv[2], sys.argv[3:])
        return
    if sys.argv[1] == "--brief":
        brief(sys.argv[2])
        return
    results, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    machine = read_meta(os.path.join(results, "machine")) if os.path.exists(
        os.path.join(results, "machine")) else {}
    order = []
    workloads_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "workloads")
    for line in open(workloads_file):
        line = line.strip()
        if line.startswith("wl_") and line.endswith("() {"):
            order.append(line[3:-4])
    runs = []
    for entry in os.listdir(results):
        if entry.endswith(".meta") and os.path.exists(os.path.join(results, entry[:-5] + ".json")):
            runs.append(load_run(os.path.join(results, entry)))
    runs.sort(key=lambda m: (order.index(m["workload"]) if m["workload"] in order else 99,
                             TREE_ORDER.get(m["tree"], 2)))
    write_markdown(runs, machine, out)
    write_chart(runs, machine, out)


if __name__ == "__main__":
    main()
