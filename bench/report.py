#!/usr/bin/env python3
"""Prints scripts/bench's table from the raw results of one run.

    bench/report.py <results folder> <seconds>

The folder holds what scripts/bench wrote: each bench_* program's Google
Benchmark JSON (<name>.json, whose medians the table shows), the
sustained_rate runs' "name: value" lines (sustained*.txt), and
wine-skipped.txt / windows-skipped.txt saying why rows were left out.
<seconds> is how long each sustained run lasted, for the section titles.
Ratios come from the results themselves: each was measured side by side in
the same run, so they hold on a busy machine.
"""
import json
import os
import re
import sys

if len(sys.argv) != 3:
    sys.exit(f"usage: {sys.argv[0]} <results folder> <seconds>")

results, seconds = sys.argv[1], sys.argv[2]

def medians(name):
    with open(f"{results}/{name}.json") as f:
        runs = json.load(f)["benchmarks"]
    return {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}

rows = []
def section(title):
    rows.append((title,))
def row(what, ours, reference, ratio, target, ok):
    rows.append((what, ours, reference, ratio, target, "yes" if ok else ("NO" if ok is not None else "")))

plot = medians("plot")
section("Plot, 32000 points in PicDraw (637 x 309 inside the frame): ours vs QPainter polyline through every vertex")
for signal, label, bar in ((0, "full-scale noise", 10), (1, "sine + a little noise", 3)):
    for dpr in (1, 2):
        r = plot[f"BM_Plot/signal:{signal}/dpr:{dpr}"]
        row(f"{label}, pixel ratio {dpr}", f"{r['ours_ms']:.3f} ms", f"{r['full_ms']:.2f} ms",
            f"{r['ours_speedup']:.1f}x faster", f">= {bar}x", r["ours_speedup"] >= bar)
        row(f"  M4 points drawn by QPainter instead", f"{r['m4_ms']:.3f} ms", f"{r['full_ms']:.2f} ms",
            f"{r['m4_speedup']:.1f}x faster", f">= {bar}x", r["m4_speedup"] >= bar)
        row(f"  pixels differing from the polyline", f"{r['ours_diff_px']:.0f} (ours)",
            f"{r['trace_px']:.0f} in its trace", f"{r['m4_diff_px']:.0f} (M4 + QPainter)", "", None)

drain = medians("drain")
section("Drain: codes through decimateBlock into the ring vs memcpy of the bytes it moves "
        "(the larger of the block it reads and the 32-bit codes it writes)")
for key, label in (("BM_Drain/scans:500/div:1", "500-scan blocks, SampDiv 1"),
                   ("BM_Drain/scans:100/div:7", "100-scan blocks, SampDiv 7")):
    r = drain[key]
    row(label, f"{r['decimate_Mcodes_s']:.0f} Mcodes/s", f"{r['block_us']:.3f} us a block",
        f"{r['decimate_vs_memcpy_moved']:.2f}x the time", "<= 2x", r["decimate_vs_memcpy_moved"] <= 2)
    row("  vs memcpy of the block's 16-bit bytes", "", f"{r['memcpy_Mcodes_s']:.0f} Mcodes/s",
        f"{r['decimate_vs_memcpy']:.2f}x the time", "", None)
    row("  vs memcpy of the bytes it writes (32-bit codes)", "", "",
        f"{r['decimate_vs_memcpy_kept']:.2f}x the time", "", None)
    row("  with the card's copy into AdBuf (the whole drain), vs the block's bytes", "", "",
        f"{r['drain_vs_memcpy']:.2f}x the time", "", None)

readouts = medians("readouts")["BM_ReadoutsAgainstDrain"]
section("Readouts: one refresh vs one drain of a 500-scan block")
row("averageReadout (ShowAverageValues' arithmetic and text)", f"{readouts['average_us']:.2f} us",
    f"{readouts['drain_us']:.2f} us", f"{readouts['average_vs_drain']:.1f}x the drain", "", None)
row("instantReadout (ShowInstantValues' arithmetic and texts)", f"{readouts['instant_us']:.2f} us",
    f"{readouts['drain_us']:.2f} us", f"{readouts['instant_vs_drain']:.1f}x the drain", "", None)
row("  average + text box update, as the window does", f"{readouts['show_average_us']:.1f} us",
    f"{readouts['drain_us']:.2f} us", f"{readouts['show_average_vs_drain']:.0f}x the drain", "", None)
row("  instant + text box update, as the window does", f"{readouts['show_instant_us']:.1f} us",
    f"{readouts['drain_us']:.2f} us", f"{readouts['show_instant_vs_drain']:.0f}x the drain", "", None)

sim = medians("sim")
section("Simulated card: making the codes (its own thread)")
for scans in (500, 100):
    r = sim[f"BM_SignalFill/scans:{scans}"]
    row(f"{scans}-scan blocks, 17 channels", f"{r['codes_per_s'] / 1e6:.0f} Mcodes/s",
        "17 Mcodes/s at 1M scans/s", f"{100 * r['core_share_at_1M']:.1f}% of a core", "", None)

csv = medians("csv")
section("Save: Data.csv of the full ring vs a durable plain write of the same bytes "
        "(temporary file, fdatasync, rename over the target)")
save = csv["BM_SaveAgainstDurableWrite"]
ratio = save["save_vs_durable"]
row("save 32000 rows", f"{save['save_ms']:.2f} ms", f"{save['durable_ms']:.2f} ms",
    f"{ratio:.2f}x the time", "<= 1.5x", ratio <= 1.5)
row("  of which making the text", f"{csv['BM_FormatOnly']['real_time']:.2f} ms", "", "", "", None)

def sustained_run(name):
    values = {}
    with open(f"{results}/{name}.txt") as f:
        for line in f:
            m = re.match(r"(\w+):\s+(\S+)", line)
            if m:
                values[m.group(1)] = m.group(2)
    return values

sustained = sustained_run("sustained")
s = lambda k: float(sustained[k])
section(f"Sustained: real window offscreen on the simulated card, 1,000,000 scans/s, XNum 32000, channel 1, {seconds} s")
row("blocks received / dropped by the card", f"{sustained['blocks_received']}", f"{sustained['blocks_dropped']} dropped",
    f"{sustained['blocks_expected']} due", "0 dropped", s("blocks_dropped") == 0)
row("gaps or repeats in the counter channel", sustained["gaps_or_repeats"], "", "", "0", s("gaps_or_repeats") == 0)
row("tick median / p99 / max", f"{s('tick_median_ms'):.2f} ms", f"p99 {s('tick_p99_ms'):.2f} ms",
    f"max {s('tick_max_ms'):.2f} ms", "p99 < 10 ms", s("tick_p99_ms") < 10)
row("repaint median / p99 / max", f"{s('paint_median_ms'):.2f} ms", f"p99 {s('paint_p99_ms'):.2f} ms",
    f"max {s('paint_max_ms'):.2f} ms", "", None)
row("CPU, whole process / UI thread", f"{s('cpu_percent'):.1f}% of a core", f"{s('ui_thread_cpu_percent'):.1f}% UI thread",
    "", "", None)
row("start-up: process start to first repaint", f"{s('startup_ms'):.0f} ms", "", "", "", None)
row("resident memory: at load / run start / run end", f"{s('rss_at_load_kb') / 1024:.1f} MB",
    f"{s('rss_start_kb') / 1024:.1f} MB", f"{s('rss_end_kb') / 1024:.1f} MB", "", None)
row("peak resident memory: at load / after the run", f"{s('peak_rss_at_load_kb') / 1024:.1f} MB",
    f"{s('peak_rss_kb') / 1024:.1f} MB", "", "", None)

for rate, bar in ((1000000, 10), (20000, 2)):
    direct = sustained_run(f"sustained-{rate}-direct")
    section(f"Through the card host, {rate:,} scans/s, XNum 32000, channel 1, {seconds} s: "
            "tick times beside the direct run (no host)")
    for route, label in (("direct", "direct (libtovira.so, no host)"),
                         ("host", "native host (tovira-host, libtovira.so)"),
                         ("wine", "Wine host (tovira-host.exe, 32-bit tovira.dll)")):
        if not os.path.exists(f"{results}/sustained-{rate}-{route}.txt"):
            skipped = route == "wine" and os.path.exists(f"{results}/wine-skipped.txt")
            row(label, "skipped (see below)" if skipped else "not run", "", "", "", None)
            continue
        r = sustained_run(f"sustained-{rate}-{route}")
        v = lambda k: float(r[k])
        blocks_per_tick = v("blocks_received") / max(1.0, float(r["ticks"]))
        per_tick = (v("tick_median_ms") - float(direct["tick_median_ms"])) * 1e3
        ratio = v("tick_median_ms") / float(direct["tick_median_ms"])
        # At the highest rate the host's cost shows against the direct run's
        # tick: the blocks come through shared memory, so little is left.
        limit = {"host": 1.3, "wine": 1.5}.get(route) if rate == 1000000 else None
        ok = v("blocks_dropped") == 0 and v("gaps_or_repeats") == 0 and v("tick_p99_ms") < bar \
            and (limit is None or ratio <= limit)
        row(label, f"p50 {v('tick_median_ms'):.2f} / p99 {v('tick_p99_ms'):.2f} / max {v('tick_max_ms'):.2f} ms",
            f"{r['blocks_received']} blocks, {r['blocks_dropped']} dropped, {r['gaps_or_repeats']} gaps",
            f"{ratio:.2f}x direct p50"
            + ("" if route == "direct" else
               f", +{per_tick:.0f} us a tick of {blocks_per_tick:.1f} blocks"),
            f"0 dropped, 0 gaps, p99 < {bar} ms" + (f", <= {limit}x" if limit else ""), ok)

section(f"The Windows program's code under 64-bit Wine (64-bit tovira.dll, Qt's windows platform), "
        f"1,000,000 scans/s, XNum 32000, channel 1, {seconds} s, beside the native direct run")
for name, label in (("sustained", "native (Linux, offscreen)"),
                    ("sustained-windows", "Windows build under Wine")):
    if not os.path.exists(f"{results}/{name}.txt") or os.path.exists(f"{results}/windows-skipped.txt") \
            and name != "sustained":
        row(label, "skipped (see below)", "", "", "", None)
        continue
    r = sustained_run(name)
    v = lambda k: float(r[k])
    ok = v("blocks_dropped") == 0 and v("gaps_or_repeats") == 0 and v("tick_p99_ms") < 10
    row(label, f"p50 {v('tick_median_ms'):.2f} / p99 {v('tick_p99_ms'):.2f} / max {v('tick_max_ms'):.2f} ms",
        f"{r['blocks_received']} blocks, {r['blocks_dropped']} dropped, {r['gaps_or_repeats']} gaps",
        f"start to first paint {v('startup_ms'):.0f} ms", "0 dropped, 0 gaps, p99 < 10 ms", ok)
    row("  repaint p50 / p99, CPU", f"{v('paint_median_ms'):.2f} / {v('paint_p99_ms'):.2f} ms",
        f"{v('cpu_percent'):.1f}% of a core", f"peak memory {v('peak_rss_kb') / 1024:.1f} MB", "", None)

# The card owner's real route, the 32-bit host, beside the Windows build's
# direct run; and the Windows build's own 64-bit host, the same code on the
# program's side, which runs also where Wine runs no 32-bit programs (no
# target of its own: it stands in for the 32-bit row there).
for name, skipped, label, limit in (
        ("sustained-windows-host64", "windows-host64-skipped.txt",
         "Windows build through its 64-bit host under Wine", None),
        ("sustained-windows-host32", "windows-host32-skipped.txt",
         "Windows build through the 32-bit host under Wine", 1.5),
        ("sustained-windows32", "windows32-skipped.txt",
         "32-bit Windows build (Qt 5.15) direct on the 32-bit card, Windows 7 under Wine", 1.2)):
    if not os.path.exists(f"{results}/{name}.txt") or os.path.exists(f"{results}/{skipped}"):
        row(label, "skipped (see below)", "", "", "", None)
        continue
    direct = sustained_run("sustained-windows")
    r = sustained_run(name)
    v = lambda k: float(r[k])
    ratio = v("tick_median_ms") / float(direct["tick_median_ms"])
    ok = v("blocks_dropped") == 0 and v("gaps_or_repeats") == 0 and (limit is None or ratio <= limit)
    row(label, f"p50 {v('tick_median_ms'):.2f} / p99 {v('tick_p99_ms'):.2f} / max {v('tick_max_ms'):.2f} ms",
        f"{r['blocks_received']} blocks, {r['blocks_dropped']} dropped, {r['gaps_or_repeats']} gaps",
        f"{ratio:.2f}x the Windows build's direct p50",
        "0 dropped, 0 gaps" + (f", <= {limit}x" if limit else ""), ok)

widths = [max(len(r[i]) for r in rows if len(r) > 1) for i in range(6)]
header = ("Measure", "Ours", "Reference", "Ratio", "Target", "Met")
widths = [max(w, len(h)) for w, h in zip(widths, header)]
line = lambda cells: "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
print(line(header))
print("  ".join("-" * w for w in widths))
for r in rows:
    print(f"\n{r[0]}" if len(r) == 1 else line(r))
# Why rows were left out, one line each.
for name, rows_left_out in (("wine-skipped", "The Wine rows were"),
                            ("windows-skipped", "The Windows row was"),
                            ("windows-host64-skipped", "The Windows 64-bit host row was"),
                            ("windows-host32-skipped", "The Windows host row was"),
                            ("windows32-skipped", "The 32-bit Windows row was")):
    if os.path.exists(f"{results}/{name}.txt"):
        with open(f"{results}/{name}.txt") as f:
            print(f"\n{rows_left_out} skipped: {f.readline().strip()}")

# The processor time each sustained run's machine asked for and its hypervisor
# held back (scripts/bench reads it around each run): a tick it interrupts is
# long, so where it is more than a few percent, the p99 and the ratios above
# say more about the machine than about the program.
stolen = []
for name, label in (("sustained", "direct"),
                    ("sustained-1000000-host", "native host"),
                    ("sustained-1000000-wine", "Wine host"),
                    ("sustained-20000-direct", "direct at 20,000 scans/s"),
                    ("sustained-20000-host", "native host at 20,000"),
                    ("sustained-20000-wine", "Wine host at 20,000"),
                    ("sustained-windows", "Windows build direct"),
                    ("sustained-windows-host64", "through its 64-bit host"),
                    ("sustained-windows-host32", "through the 32-bit host"),
                    ("sustained-windows32", "32-bit Windows build direct")):
    if os.path.exists(f"{results}/{name}.txt"):
        share = sustained_run(name).get("stolen_percent")
        if share is not None:
            stolen.append((label, float(share)))
if stolen:
    print("\nProcessor time the machine asked for that its hypervisor held back, run by run: "
          + ", ".join(f"{label} {share:.1f}%" for label, share in stolen) + "."
          + (" Above a few percent, ticks the hypervisor interrupts make the p99 and the "
             "ratios a measure of the machine more than of the program."
             if max(share for _, share in stolen) > 3 else ""))
