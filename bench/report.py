#!/usr/bin/env python3
"""The benchmark report of bench/run.

  report.py RESULTS REPORT   writes REPORT/REPORT.md and REPORT/ratios.png from the
                             hyperfine exports (ID.json) and run details (ID.meta)
                             that bench/run left in RESULTS, and from REPORT/notes.md
                             (kept by hand: what each workload's profile shows)
  report.py --brief ID.meta  prints one run's medians and ratios (bench/run's progress)
  report.py --merge OUT IN...  joins hyperfine exports of the same commands (rounds)
                             into one export OUT of the same form
"""
import json
import os
import re
import statistics
import shutil
import subprocess
import sys

TREE_LABEL = {"tree": "generated tree", "usr": "/usr", "copy": "tmpfs copy of the generated tree",
              "tree-cold": "generated tree, cold", "usr-cold": "/usr, cold",
              "chain": "chain of 3,000 directories"}
# The chart's bars per workload, in report order: (tree, cores), label and colour.
BARS = [(("tree", ""), "generated tree", "#3b75af"), (("usr", ""), "/usr", "#ef8636"),
        (("tree-cold", ""), "generated tree, cold", "#8fb3d9"),
        (("usr-cold", ""), "/usr, cold", "#f5bf8e"),
        (("tree", "4"), "generated tree, 4 cores", "#2a8a4a"),
        (("usr", "4"), "/usr, 4 cores", "#c23b3b"),
        (("tree", "2"), "generated tree, 2 cores", "#8cc99c"),
        (("usr", "2"), "/usr, 2 cores", "#e89a9a"),
        (("chain", ""), "chain", "#7a5aa8")]
KIND = {key: k for k, (key, _, _) in enumerate(BARS)}
NOTES = "notes.md"


def kind(m):
    """The bar (and report order) of a run: its tree and its cores."""
    tree = "tree" if m["tree"] == "copy" else m["tree"]
    return KIND.get((tree, m.get("cores") or ""), 0)


def label(m):
    text = TREE_LABEL.get(m["tree"], m["tree"])
    if m.get("cores"):
        text += f', {m["cores"]} cores (`{m["pin"]}`)'
    return text


def read_meta(path):
    meta = {"rows": []}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "row":
                meta["rows"].append({"role": parts[1], "name": parts[2], "cmd": parts[3]})
            elif parts[0] == "bound":
                meta.setdefault("bounds", []).append(
                    {"row": parts[1], "limit": float(parts[2]), "over": parts[3] if len(parts) > 3 else ""})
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
        # CPU time of one run: user + system, all threads and children (hyperfine's means).
        row["cpu"] = r["user"] + r["system"] if r and r.get("user") is not None else None
        # A peer's exit status 1 is "nothing found" (grep, rg); ours and higher ones count.
        worst = 0 if row["role"] == "tool" else 1
        row["failed"] = bool(r and any(c > worst for c in (r.get("exit_codes") or []) if c is not None))
    meta["tool"] = next(r for r in meta["rows"] if r["role"] == "tool")
    meta["base"] = next(r for r in meta["rows"] if r["role"] in ("floor", "ref"))
    tool, base = meta["tool"]["median"], meta["base"]["median"]
    meta["ratio"] = tool / base if tool and base else None
    target = float(meta["target"]) if meta.get("target") else None
    meta["met"] = None if meta["ratio"] is None or target is None else meta["ratio"] <= target
    tcpu, bcpu = meta["tool"]["cpu"], meta["base"]["cpu"]
    meta["cpu_ratio"] = tcpu / bcpu if tcpu and bcpu else None
    cpu_target = float(meta["cpu_target"]) if meta.get("cpu_target") else None
    meta["cpu_met"] = (None if meta["cpu_ratio"] is None or cpu_target is None
                       else meta["cpu_ratio"] <= cpu_target)
    by_name = {r["name"]: r for r in meta["rows"]}
    for b in meta.get("bounds", []):
        subject = meta["tool"] if b["row"] == "tool" else by_name.get(b["row"])
        over = meta["tool"] if b["over"] == "tool" else by_name.get(b["over"], meta["base"])
        b["subject"], b["object"] = subject, over
        b["ratio"] = (subject["median"] / over["median"]
                      if subject and over and subject["median"] and over["median"] else None)
        b["met"] = None if b["ratio"] is None else b["ratio"] <= b["limit"]
    meta.setdefault("bounds", [])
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
        print(f'    {row["name"]:<44} {ms(row["median"]):>9} ms  {ratio(r):>5}x  '
              f'cpu {ms(row["cpu"]):>9} ms{flag}')
    verdict_ = {True: "met", False: "NOT met", None: "?"}[m["met"]]
    extra = f', peak {m["rss"]} KB' if m["rss"] is not None else ""
    if m["cpu_ratio"] is not None:
        extra += f', cpu {ratio(m["cpu_ratio"])}x'
        if m["cpu_met"] is not None:
            extra += f' of {m["cpu_target"]}: ' + ("met" if m["cpu_met"] else "NOT met")
    print(f'    -> {ratio(m["ratio"])}x, target {m["target"]}: {verdict_}{extra}')
    for b in m["bounds"]:
        print(f'    -> {bound_text(b)}')


def verdict(flag):
    return {True: "met", False: "**not met**", None: "–"}[flag]


def bound_text(b):
    """A further target in words: "ours ÷ ql, one thread 0.85 (at most 1.0): met"."""
    subject = "ours" if b["row"] == "tool" else (b["subject"]["name"] if b["subject"] else b["row"])
    over = b["object"]["name"] if b["object"] else b["over"]
    return f'{subject} ÷ {over} {ratio(b["ratio"])} (at most {b["limit"]}): {verdict(b["met"])}'


def memory_cell(m):
    if m["rss"] is None:
        return "–"
    text = f'{m["rss"] / 1024:.1f} MB'
    if m.get("memory_floor"):
        text += f' (floor {int(m["memory_floor"]) / 1024:.1f})'
    if m["memory_met"] is False:
        text += " **over**"
    return text


def cpu_cell(m):
    """Our CPU time and the base's (user + system, ms), their ratio and its target."""
    if m["tool"]["cpu"] is None or m["base"]["cpu"] is None:
        return "–"
    text = f'{ms(m["tool"]["cpu"])} / {ms(m["base"]["cpu"])} = {ratio(m["cpu_ratio"])}'
    if m["cpu_met"] is not None:
        text += f' (target {m["cpu_target"]}: {verdict(m["cpu_met"])})'
    return text


def bounds_cell(m):
    return "; ".join(bound_text(b) for b in m["bounds"]) or "–"


def peers_cell(m):
    tool = m["tool"]["median"]
    parts = []
    for row in m["rows"]:
        if row["role"] in ("peer", "ref") and row["median"] and tool:
            parts.append(f'{row["name"]} {tool / row["median"]:.2f}')
    return "; ".join(parts) or "–"


def missed(m):
    """The targets of one run that are not met, in words."""
    out = []
    if m["met"] is False:
        out.append(f'time {ratio(m["ratio"])}x of {m["base"]["name"]} (target {m["target"]})')
    if m["cpu_met"] is False:
        out.append(f'CPU time {ratio(m["cpu_ratio"])}x (target {m["cpu_target"]})')
    for b in m["bounds"]:
        if b["met"] is False:
            out.append(bound_text(b).replace(": **not met**", ""))
    if m["memory_met"] is False:
        out.append(f'peak memory {m["rss"]} KB (limit {m["memory_limit"]} KB)')
    return out


def read_notes(path):
    """notes.md: a section "## WORKLOAD" per workload, what its profile shows."""
    notes, name = {}, None
    if not os.path.exists(path):
        return notes
    for line in open(path):
        head = re.match(r"^##\s+(\S+)\s*$", line)
        if head:
            name = head.group(1)
            notes[name] = []
        elif name:
            notes[name].append(line.rstrip("\n"))
    return {k: "\n".join(v).strip() for k, v in notes.items() if "\n".join(v).strip()}


def write_markdown(runs, machine, notes, out):
    lines = []
    w = lines.append
    w("# Benchmark report")
    w("")
    w("Written by `bench/run` (hyperfine; each workload's commands timed together, "
      "medians of the timed runs; warm cache, and cold where the tree says so: the page "
      "cache emptied before every timed run; on 4 or 2 cores where the tree says so: every "
      "command, hyperfine too, under the same `taskset`). Ratios are medians divided by the "
      "base's median: the floor program of the work (`../shared/bench/limits` beside the "
      "project), or, where the target names a peer, that peer. A target is met when our "
      "program's ratio is at most the target. CPU time is user + system time of one run "
      "(every thread), the mean of the timed runs. Absolute times drift a few per cent "
      "between runs; ratios taken in one run hold within about 0.05.")
    w("")
    w("## Machine")
    w("")
    w("| | |")
    w("|---|---|")
    w(f'| cores | {machine.get("cores", "?")} the process may run on (nproc), '
      f'{machine.get("online", "?")} online; cgroup cpu.max: {machine.get("cpu_max", "?")} |')
    w('| threads of our programs | OS2UTILS_THREADS unset: the programs\' default, from the '
      'processors the process may run on (all of them, or the 4 or 2 of a taskset row); the '
      'rows marked "one thread" and the floor workloads run with OS2UTILS_THREADS=1, those '
      'marked "8 threads" with 8; the peers run at their default thread counts |')
    for key, lab in (("cpu", "processor"), ("memory", "memory"), ("kernel", "kernel"),
                     ("os", "system"), ("date", "date")):
        w(f"| {lab} | {machine.get(key, '?')} |")
    w(f'| load average | {machine.get("load_start", "?")} at the start, '
      f'{machine.get("load_end", "?")} at the end; each run\'s, at its start and end, is '
      f'under Workloads (shared machine: other builds may run beside the benchmark) |')
    if machine.get("remark"):
        w(f'| remark | {machine["remark"]} |')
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
    if machine.get("duration"):
        w(f'| duration | {machine["duration"]} |')
    w("")
    w("## Summary")
    w("")
    w("| workload | tree | our program | median ms | base | base ms | ratio | target | met | "
      "CPU ms, ours / base | further targets | peak memory | ours ÷ each peer |")
    w("|---|---|---|---:|---|---:|---:|---:|---|---|---|---:|---|")
    for m in runs:
        w(f'| {m["area"]}: {m["title"]} | {label(m)} | '
          f'{code(m["tool"]["name"])} | {ms(m["tool"]["median"])} | {code(m["base"]["name"])} | '
          f'{ms(m["base"]["median"])} | {ratio(m["ratio"])} | {m["target"]} | {verdict(m["met"])} | '
          f"{cpu_cell(m)} | {bounds_cell(m)} | {memory_cell(m)} | {peers_cell(m)} |")
    w("")
    met = sum(1 for m in runs if m["met"])
    cpu = [m for m in runs if m["cpu_met"] is not None]
    bounds = [b for m in runs for b in m["bounds"] if b["met"] is not None]
    w(f"Targets met: {met} of {len(runs)} runs in time; "
      f'{sum(1 for m in cpu if m["cpu_met"])} of {len(cpu)} in CPU time; '
      f'{sum(1 for b in bounds if b["met"])} of {len(bounds)} further targets. '
      "Peak memory is the maximum resident set "
      "(`/usr/bin/time -f %M`) of one run of our program, the floor's beside it; both grow with "
      "the largest directory, whose sorted listing is held at once, not with the number of "
      f'entries (largest directories: {machine.get("largest", "?")}); where a workload sets a '
      "limit, a figure over it is marked **over**.")
    w("")
    w("![ratio to the base per workload, targets marked](ratios.png)")
    w("")
    w("## Targets missed")
    w("")
    w("Each missed target, and what the profile of that workload shows (its section under "
      "Workloads; kept by hand in `bench/report/notes.md`, one `## WORKLOAD` section each, "
      "which `bench/run` never rewrites).")
    w("")
    any_missed = False
    for m in runs:
        misses = missed(m)
        if not misses:
            continue
        any_missed = True
        profile = "profile noted" if m["workload"] in notes else "**no profile note yet**"
        w(f'- `{m["workload"]}`, {label(m)}: {"; ".join(misses)} ({profile})')
    if not any_missed:
        w("None.")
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
        targets = sorted({m["target"] for m in group}, key=float)
        text = (f'Workload `{name}`. Target: {code(first["tool"]["name"])} within '
                f'{" or ".join(t + "x" for t in targets)} of {base_kind}{code(first["base"]["name"])}')
        if len(targets) > 1:
            text += " (each run's target is in its line)"
        if first.get("cpu_target"):
            text += f'; its CPU time within {first["cpu_target"]}x of the base\'s'
        for b in first["bounds"]:
            subject = b["subject"]["name"] if b["subject"] else b["row"]
            over = b["object"]["name"] if b["object"] else b["over"]
            text += f"; {code(subject)} within {b['limit']}x of {code(over)}"
        if first.get("memory_limit"):
            text += f'; peak memory at most {int(first["memory_limit"]) // 1024} MB'
        w(text + ".")
        if first.get("note"):
            w("")
            w(first["note"])
        w("")
        if name in notes:
            w("**What the profile shows.** " + notes[name])
        elif any(missed(m) for m in group):
            w("**What the profile shows:** no note yet (add a `## " + name +
              "` section to `bench/report/notes.md`).")
        for m in group:
            w("")
            line = (f'**{label(m)}** (`{m["dir"]}`, measured '
                    f'{m["time"]}, load {m["load"]}): ratio {ratio(m["ratio"])}, target '
                    f'{m["target"]}, {verdict(m["met"])}')
            if m["cpu_ratio"] is not None:
                line += f'; CPU time {ratio(m["cpu_ratio"])}x the base\'s'
                if m["cpu_met"] is not None:
                    line += f', {verdict(m["cpu_met"])}'
            for b in m["bounds"]:
                line += "; " + bound_text(b)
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
            w("| command | role | median ms | ± ms | CPU ms | ratio to base | ours ÷ this |")
            w("|---|---|---:|---:|---:|---:|---:|")
            base = m["base"]["median"]
            for row in m["rows"]:
                r = row["median"] / base if row["median"] and base else None
                q = tool / row["median"] if tool and row["median"] and row["role"] != "tool" else None
                note = " (failed: exit status)" if row["failed"] else ""
                w(f'| {code(short(row["cmd"], m))}{note} | {row["role"]} | {ms(row["median"])} | '
                  f'{ms(row["stddev"])} | {ms(row["cpu"])} | {ratio(r)} | {ratio(q)} |')
    w("")
    with open(os.path.join(out, "REPORT.md"), "w") as f:
        f.write("\n".join(lines))


def write_chart(runs, machine, out):
    """A bar per run (ratio to the base), grouped by workload, each bar's target marked."""
    if not shutil.which("gnuplot"):
        print("report.py: gnuplot is missing, no chart", file=sys.stderr)
        return
    names = []
    for m in runs:
        if m["workload"] not in names:
            names.append(m["workload"])
    top = 1.5
    for m in runs:
        for x in (m["ratio"], float(m["target"])):
            if x:
                top = max(top, x * 1.12)
    top = min(top, 4.0)  # a far-off bar is clipped; its label still gives its ratio
    data = os.path.join(out, ".ratios.dat")
    tics, used, x = [], set(), 0.0
    with open(data, "w") as f:
        for name in names:
            group = sorted((m for m in runs if m["workload"] == name), key=kind)
            start = x
            for m in group:
                k = kind(m)
                used.add(k)
                colour = int(BARS[k][2][1:], 16)
                v = m["ratio"]
                shown = f"{v:.2f}" if v else "–"
                f.write(f'{x} {min(v, top) if v else "NaN"} {m["target"]} {colour} "{shown}"\n')
                x += 1
            tics.append((name.replace("_", " "), (start + x - 1) / 2))
            x += 1.2
    legend = [f'NaN with boxes lc rgb "{BARS[k][2]}" title "{BARS[k][1]}"' for k in sorted(used)]
    plots = [f'"{data}" using 1:2:(0.9):4 with boxes lc rgb variable notitle',
             '"" using 1:3:(0.5):(0.008) with boxxyerrorbars lc rgb "black" fs solid 1.0 '
             'title "target"',
             '"" using 1:2:5 with labels rotate by 90 right offset 0,-0.3 font ",8" '
             'tc rgb "white" notitle'] + legend
    xtics = ", ".join(f'"{n}" {p}' for n, p in tics)
    script = f"""
set terminal pngcairo size {max(1200, int(26 * x) + 200)},800 font "sans,11"
set output "{os.path.join(out, 'ratios.png')}"
set title "Median time ÷ base (floor, or the peer the target names); lower is better. {machine.get('cores', '?')} cores, {machine.get('date', '')}"
set ylabel "ratio to the base"
set yrange [0:{top:.2f}]
set xrange [-1:{x - 0.2}]
set grid ytics
set xtics ({xtics}) rotate by -35 left nomirror
set key outside right top
set style fill solid 0.8 border -1
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#555555"
set bmargin 7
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
    runs.sort(key=lambda m: (order.index(m["workload"]) if m["workload"] in order else 99, kind(m)))
    write_markdown(runs, machine, read_notes(os.path.join(out, NOTES)), out)
    write_chart(runs, machine, out)


if __name__ == "__main__":
    main()
