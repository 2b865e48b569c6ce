#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Goals: every speed and memory goal of the program measured in one interleaved run.

Run by `bench/run --goals [--quick]`. Every timed figure is a whole process timed from outside,
with a memory churn (a process that touches and frees about 1.5 GB) before each, as in
wholeprocess.py. All the timed commands of all the goals take turns: each round runs every command
once, in an order that turns from round to round, so that a slow stretch of the shared machine
falls on every goal alike. The desktop's figures come from rakune-bench-desktop, run once after
the rounds (it makes a churn of its own before each fresh main window).

Before timing, every pair of programs compared is held to the same result: the same bytes for
the BMP outputs (rakune-cli against the reference, both corner modes), the same pixels for the
PNG outputs (rakune-cli against OpenCV, per file and in one process).

Prints the conditions ("condition NAME VALUE"), a table of the medians, then one line a goal:

    goal NAME RATIO LIMIT met|missed

LIMIT is "<=X" (the ratio may be at most X) or ">=X" (at least X). The goals and how each is
measured are listed in bench/README.md (Goals).

More goals come as files of their own beside this one, bench/goals_NAME.py, each with
    build(tools, context) -> (cases, state)   the timed Case objects it adds to the rounds
                                              (context: runs, cores, ncores, work, data, quick,
                                              churn) and whatever its goals need afterwards
    goals(state, goal)                        calls goal(name, value, limit, at_most=True) once
                                              per goal, after the rounds
Their cases take turns with all the others.
"""

import argparse
import glob
import importlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wholeprocess  # noqa: E402  (the files, the byte check, the build type)

CHURN = wholeprocess.CHURN
BMP_SIZES = ["1000x1000", "4000x3000", "8000x6000", "12000x9000"]
PNG_SIZE = "8000x6000"
DESKTOP_SIZE = "8000x6000"
TWO_CORES = "0,1"


def megapixels(size_text):
    w, h = wholeprocess.parse_size(size_text)
    return w * h / 1e6


class Case:
    """One timed command: its name, the command, what to remove before each run (a file or the
    files of a folder), the cores it runs on and how many runs it gets."""

    def __init__(self, name, cmd, output, runs, cores, files=1):
        self.name, self.cmd, self.output, self.runs, self.cores = name, cmd, output, runs, cores
        self.files = files
        self.times = []


def clear(output):
    if output and os.path.isdir(output):
        for name in os.listdir(output):
            os.unlink(os.path.join(output, name))
    elif output and os.path.exists(output):
        os.unlink(output)


def timed(case, churn):
    """Runs the case once to its end, after the churn: seconds."""
    clear(case.output)
    if churn:
        subprocess.run(CHURN, check=True)
    prefix = ["taskset", "-c", case.cores] if case.cores else []
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(prefix + case.cmd, stdout=subprocess.DEVNULL, stderr=err)
        _, status = os.waitpid(proc.pid, 0)
        seconds = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            err.seek(0)
            sys.exit("failed (%d): %s\n%s" % (code, " ".join(case.cmd),
                                              err.read().decode(errors="replace")))
    return seconds


def peak_kb(cmd, output):
    """The peak resident memory of one run of cmd in KB, as /usr/bin/time reports it. Not from
    the timed runs: a child of this interpreter reports the interpreter's own 16 MB as its peak
    when its program stays below that (the figure is taken when the child replaces itself by the
    program), so a small process has to be started by a small one."""
    clear(output)
    with tempfile.NamedTemporaryFile(mode="r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + cmd, check=True,
                       stdout=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def peak_vs_image(cmd, tiny_cmd, output, size_text):
    """Peak memory above the program's own footprint (the smallest of three runs on a 2 x 2 file
    of the same route), over width x height x 4 bytes; the larger of two runs."""
    w, h = wholeprocess.parse_size(size_text)
    idle = min(peak_kb(tiny_cmd, output) for _ in range(3))
    peak = max(peak_kb(cmd, output) for _ in range(2))
    return (peak - idle) / (w * h * 4 / 1024.0)


def run_rounds(cases, churn):
    rounds = max(c.runs for c in cases)
    for r in range(rounds):
        active = [c for c in cases if r < c.runs]
        shift = r % len(active)
        for case in active[shift:] + active[:shift]:
            case.times.append(timed(case, churn))
        print("round %d of %d done" % (r + 1, rounds), file=sys.stderr)
        sys.stderr.flush()


def median(case):
    return statistics.median(case.times)


def files_per_second(case):
    return case.files / median(case)


def same_pixels(tools, a, b):
    done = subprocess.run([tools["files"], "--same-pixels", a, b])
    if done.returncode != 0:
        sys.exit("%s and %s do not have the same pixels" % (a, b))


def check_sprites(tools, sprites, work):
    """rakune-cli, outline_opencv and outline_opencv_list on the first sprite of each size: the
    same pixels (the PNG encoders differ, so not the same bytes)."""
    out = {}
    firsts = [sprites[0][0], sprites[1][0]]
    for name, cmd in (("cli", [tools["cli"], "-q", "--format", "png"]),
                      ("opencv", [tools["opencv"], "--format", "png"]),
                      ("list", [tools["opencv_list"], "--format", "png"])):
        folder = os.path.join(work, "check-" + name)
        os.makedirs(folder, exist_ok=True)
        clear(folder)
        # outline_opencv takes one file a process
        for group in ([[f] for f in firsts] if name == "opencv" else [firsts]):
            subprocess.run(cmd + ["-o", folder + "/"] + group, check=True)
        out[name] = folder
    for first in firsts:
        leaf = os.path.splitext(os.path.basename(first))[0] + "-outline.png"
        for other in ("opencv", "list"):
            same_pixels(tools, os.path.join(out["cli"], leaf), os.path.join(out[other], leaf))


def build(tools, args, runs, work, data):
    """The cases of every goal, and what the goals are made of."""
    cores = args.cores
    if cores:
        ncores = int(subprocess.run(["taskset", "-c", cores, "nproc"], capture_output=True,
                                    text=True, check=True).stdout)
    else:
        ncores = len(os.sched_getaffinity(0))
    cases = []
    out = os.path.join(work, "out.bmp")

    # BMP -> BMP, durable and --no-sync, against the reference (with and without its fsync) and,
    # from 12 MP on, against dd conv=fsync writing the same bytes.
    bmp = {}
    for size_text in args.bmp_sizes:
        files = wholeprocess.make_files(tools, data, wholeprocess.parse_size(size_text), ["bmp"])
        src = files["bmp"]
        wholeprocess.check_equal(tools, [src], work)
        # The bytes dd writes: rakune-cli's own output, read from the page cache.
        expected = os.path.join(work, "expected-%s.bmp" % size_text)
        subprocess.run([tools["cli"], "-o", expected, src], check=True)
        group = {
            "cli": Case("bmp cli " + size_text, [tools["cli"], "-o", out, src], out, runs, cores),
            "reference": Case("bmp reference " + size_text,
                              [tools["reference"], "-o", out, src], out, runs, cores),
            "cli-no-sync": Case("bmp cli --no-sync " + size_text,
                                [tools["cli"], "--no-sync", "-o", out, src], out, runs, cores),
            "reference-no-sync": Case("bmp reference --no-sync " + size_text,
                                      [tools["reference"], "--no-sync", "-o", out, src], out,
                                      runs, cores),
        }
        if megapixels(size_text) >= 12:
            group["dd"] = Case("bmp dd conv=fsync " + size_text,
                               ["dd", "if=" + expected, "of=" + out, "bs=16M", "conv=fsync",
                                "status=none"], out, runs, cores)
        if ncores != 2:
            for mode in ("", "--no-sync"):
                key = "cli-two-cores" + (mode and "-no-sync")
                group[key] = Case("bmp cli %s(taskset -c %s) %s" % (mode + " " if mode else "",
                                                                      TWO_CORES, size_text),
                                  [tools["cli"]] + ([mode] if mode else []) + ["-o", out, src],
                                  out, runs, TWO_CORES)
        bmp[size_text] = group
        cases += group.values()

    # Sprites, PNG -> PNG: 200 of 256 x 256 and 2000 of 64 x 64 in one -j run of rakune-cli,
    # against xargs -P N of outline_opencv (a process per file) and outline_opencv_list.
    sprites = [subprocess.run(
        [tools["files"], data, str(w), str(h), "--copies", str(n), "sprites-%dx%dx%d" % (n, w, h),
         "png"], check=True, capture_output=True, text=True).stdout.split()
        for n, w, h in ((200, 256, 256), (2000, 64, 64))]
    check_sprites(tools, sprites, work)
    sprite_files = sprites[0] + sprites[1]
    sprite_tenth = sprites[0][::10] + sprites[1][::10]
    sprite_out = os.path.join(work, "sprites-out")
    os.makedirs(sprite_out, exist_ok=True)
    xargs = 'prog=$1; out=$2; n=$3; shift 3; printf "%s\\n" "$@" | xargs -P "$n" -n 1 "$prog" {}-o "$out/"'
    sprite_runs = max(2, (runs + 1) // 2)
    sprite = {
        "cli": Case("sprites cli -j %d" % ncores,
                    [tools["cli"], "-q", "-j", str(ncores), "--format", "png",
                     "-o", sprite_out + "/"] + sprite_files,
                    sprite_out, sprite_runs, cores, len(sprite_files)),
        # A process per file costs the same for every file: every tenth file of each size gives
        # the rate in a tenth of the time (2200 OpenCV processes take 10 s and more).
        "opencv-xargs": Case("sprites opencv xargs -P %d (every 10th file)" % ncores,
                             ["sh", "-c", xargs.format("--format png "), "sh", tools["opencv"],
                              sprite_out, str(ncores)] + sprite_tenth,
                             sprite_out, sprite_runs, cores, len(sprite_tenth)),
        "opencv-list": Case("sprites opencv one process",
                            [tools["opencv_list"], "--format", "png", "-o", sprite_out + "/"]
                            + sprite_files, sprite_out, sprite_runs, cores, len(sprite_files)),
    }
    cases += sprite.values()

    # Batch, 20 x 2000 x 2000 BMP: rakune-cli -j N (durable and --no-sync) against 15 reference
    # processes (with and without fsync) and against 15 dd conv=fsync of the same bytes.
    batch_files = wholeprocess.make_batch(tools, data, (2000, 2000), 20)
    wholeprocess.check_equal(tools, batch_files[:1], work)
    batch_out = os.path.join(work, "batch-out")
    batch_expected = os.path.join(work, "batch-expected")
    os.makedirs(batch_out, exist_ok=True)
    os.makedirs(batch_expected, exist_ok=True)
    subprocess.run([tools["cli"], "-q", "-o", batch_expected + "/"] + batch_files, check=True)
    expected_files = [os.path.join(batch_expected, f) for f in sorted(os.listdir(batch_expected))]
    dd = ('out=$1; shift; printf "%s\\n" "$@" | xargs -P 15 -I {} sh -c '
          '\'dd if="$1" of="$2/${1##*/}" bs=16M conv=fsync status=none\' sh {} "$out"')
    batch = {
        "cli": Case("batch cli -j %d" % ncores,
                    [tools["cli"], "-q", "-j", str(ncores), "-o", batch_out + "/"] + batch_files,
                    batch_out, runs, cores, 20),
        "cli-no-sync": Case("batch cli --no-sync -j %d" % ncores,
                            [tools["cli"], "-q", "--no-sync", "-j", str(ncores),
                             "-o", batch_out + "/"] + batch_files, batch_out, runs, cores, 20),
        "reference": Case("batch reference xargs -P 15",
                          ["sh", "-c", xargs.format(""), "sh", tools["reference"], batch_out,
                           "15"] + batch_files, batch_out, runs, cores, 20),
        "reference-no-sync": Case("batch reference --no-sync xargs -P 15",
                                  ["sh", "-c", xargs.format("--no-sync "), "sh",
                                   tools["reference"], batch_out, "15"] + batch_files,
                                  batch_out, runs, cores, 20),
        "dd": Case("batch dd conv=fsync xargs -P 15",
                   ["sh", "-c", dd, "sh", batch_out] + expected_files, batch_out, runs, cores,
                   20),
    }
    cases += batch.values()

    # PNG -> BMP and PNG -> PNG at 8000 x 6000 against OpenCV, and the size of the PNG.
    png_in = wholeprocess.make_files(tools, data, wholeprocess.parse_size(PNG_SIZE), ["png"])["png"]
    out_png = os.path.join(work, "out.png")
    png_sizes = {}
    for ext in ("png", "bmp"):
        check = {n: os.path.join(work, "check-%s.%s" % (n, ext)) for n in ("cli", "opencv")}
        subprocess.run([tools["cli"], "-o", check["cli"], png_in], check=True)
        subprocess.run([tools["opencv"], "-o", check["opencv"], png_in], check=True)
        same_pixels(tools, check["cli"], check["opencv"])
        if ext == "png":
            png_sizes = {n: os.path.getsize(p) for n, p in check.items()}
        for p in check.values():
            os.unlink(p)
    png = {
        "cli-bmp": Case("png->bmp cli " + PNG_SIZE, [tools["cli"], "-o", out, png_in], out, runs,
                        cores),
        "opencv-bmp": Case("png->bmp opencv " + PNG_SIZE, [tools["opencv"], "-o", out, png_in],
                           out, runs, cores),
        "cli-png": Case("png->png cli " + PNG_SIZE, [tools["cli"], "-o", out_png, png_in],
                        out_png, runs, cores),
        "opencv-png": Case("png->png opencv " + PNG_SIZE,
                           [tools["opencv"], "-o", out_png, png_in], out_png, runs, cores),
    }
    cases += png.values()

    # Peak memory of the plain runs, measured before the rounds (memory does not wait for the
    # machine the way time does).
    tiny = wholeprocess.make_files(tools, data, (2, 2), ["bmp", "png"])
    peaks = []
    for size_text, g in bmp.items():
        src = g["cli"].cmd[-1]
        for mode, label in (([], "bmp"), (["--no-sync"], "bmp_no_sync")):
            peaks.append(("%s/%s" % (label, size_text), peak_vs_image(
                [tools["cli"]] + mode + ["-o", out, src],
                [tools["cli"]] + mode + ["-o", out, tiny["bmp"]], out, size_text)))
    for target, label in ((out, "png_to_bmp"), (out_png, "png_to_png")):
        peaks.append(("%s/%s" % (label, PNG_SIZE), peak_vs_image(
            [tools["cli"], "-o", target, png_in], [tools["cli"], "-o", target, tiny["png"]],
            target, PNG_SIZE)))
    return cases, dict(bmp=bmp, sprite=sprite, batch=batch, png=png, png_sizes=png_sizes,
                       peaks=peaks, ncores=ncores)


def desktop(tools, args, quick):
    """The desktop's first click and stalls at DESKTOP_SIZE: ratio lines of rakune-bench-desktop."""
    if not tools.get("desktop"):
        return None
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if args.no_churn:
        env["RAKUNE_BENCH_CHURN"] = "0"
    if quick:
        env["RAKUNE_BENCH_TRIALS"] = "3"
    cmd = [tools["desktop"],
           "--benchmark_filter=^desktop_commands/%s|^desktop/%s/corners" % (DESKTOP_SIZE,
                                                                           DESKTOP_SIZE)]
    prefix = ["taskset", "-c", args.cores] if args.cores else []
    done = subprocess.run(prefix + cmd, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("rakune-bench-desktop failed:\n" + done.stderr)
    figures = {}
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "ratio":
            figures[parts[1]] = float(parts[2])
    return figures


def more_goals():
    """The modules bench/goals_NAME.py, in the order of their names."""
    here = os.path.dirname(os.path.abspath(__file__))
    return [importlib.import_module(os.path.splitext(os.path.basename(p))[0])
            for p in sorted(glob.glob(os.path.join(here, "goals_*.py")))]


def goal_lines(parts, desktop_figures, args, extras):
    goals = []

    def goal(name, value, limit, at_most=True):
        met = value <= limit if at_most else value >= limit
        goals.append("goal %s %.2f %s%.2f %s" % (name, value, "<=" if at_most else ">=", limit,
                                                 "met" if met else "missed"))

    two = "" if parts["ncores"] == 2 else "-two-cores"
    for size_text, g in parts["bmp"].items():
        big = megapixels(size_text) >= 12
        goal("bmp_durable_vs_reference/" + size_text, median(g["cli"]) / median(g["reference"]),
             0.5 if big else 1.0)
        goal("bmp_no_sync_vs_reference_no_sync/" + size_text,
             median(g["cli-no-sync"]) / median(g["reference-no-sync"]), 0.6 if big else 1.1)
        if "dd" in g:
            goal("bmp_durable_vs_dd_fsync/" + size_text, median(g["cli"]) / median(g["dd"]), 1.05)
        for mode in ("", "-no-sync"):
            label = "durable" if not mode else "no_sync"
            here = g["cli" + mode]
            goal("bmp_slowest_vs_median/%s/%s/%s" % (label, "cores_of_run", size_text),
                 max(here.times) / median(here), 1.3)
            if two:
                there = g["cli-two-cores" + mode]
                goal("bmp_slowest_vs_median/%s/%s/%s" % (label, "cores_0,1", size_text),
                     max(there.times) / median(there), 1.3)
    s = parts["sprite"]
    goal("sprites_png_cli_vs_opencv_xargs", files_per_second(s["cli"])
         / files_per_second(s["opencv-xargs"]), 6.0, at_most=False)
    goal("sprites_png_cli_vs_opencv_one_process", files_per_second(s["cli"])
         / files_per_second(s["opencv-list"]), 1.0, at_most=False)
    b = parts["batch"]
    goal("batch_durable_vs_dd_fsync", files_per_second(b["cli"]) / files_per_second(b["dd"]), 0.9,
         at_most=False)
    goal("batch_durable_vs_reference_xargs15", files_per_second(b["cli"])
         / files_per_second(b["reference"]), 1.5, at_most=False)
    goal("batch_no_sync_vs_reference_no_sync_xargs15", files_per_second(b["cli-no-sync"])
         / files_per_second(b["reference-no-sync"]), 1.2, at_most=False)
    p = parts["png"]
    goal("png_to_bmp_vs_opencv/" + PNG_SIZE, median(p["cli-bmp"]) / median(p["opencv-bmp"]), 0.6)
    goal("png_to_png_vs_opencv/" + PNG_SIZE, median(p["cli-png"]) / median(p["opencv-png"]), 0.6)
    goal("png_output_bytes_vs_opencv/" + PNG_SIZE,
         parts["png_sizes"]["cli"] / parts["png_sizes"]["opencv"], 1.0)
    if desktop_figures is not None:
        first = desktop_figures.get("first_click_ms/" + DESKTOP_SIZE)
        if first is not None:
            goal("desktop_first_click_ms/" + DESKTOP_SIZE, first, 20.0)
        stalls = [v for k, v in desktop_figures.items()
                  if k.startswith("longest_stall_ms/%s/" % DESKTOP_SIZE)
                  and not k.endswith(("/load", "/save"))]
        if stalls:
            goal("desktop_longest_stall_ms_in_a_run/" + DESKTOP_SIZE, max(stalls), 20.0)
    for name, value in parts["peaks"]:
        goal("peak_memory_vs_image/" + name, value, 1.2)
    for module, state in extras:
        module.goals(state, goal)
    return goals


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="the build folder (build-release)")
    ap.add_argument("--data", help="where the input files are kept (default BUILD/bench/data)")
    ap.add_argument("--quick", action="store_true",
                    help="3 runs of each command (sprites 2), 3 desktop trials: about a third of "
                         "the time, with a weaker steadiness figure")
    ap.add_argument("--runs", type=int, help="runs of each command (default 7, --quick 3)")
    ap.add_argument("--cores", default=os.environ.get("RAKUNE_BENCH_CORES", ""),
                    help="run every timed process under taskset -c CORES (e.g. 0,1)")
    ap.add_argument("--no-churn", action="store_true", help="no memory churn before the runs")
    ap.add_argument("--no-desktop", action="store_true", help="leave the desktop's goals out")
    args = ap.parse_args()
    runs = args.runs or (3 if args.quick else 7)
    args.bmp_sizes = BMP_SIZES
    b = args.build
    tools = {
        "cli": os.path.join(b, "cli", "rakune-cli"),
        "reference": os.path.join(b, "bench", "reference", "outline_reference"),
        "opencv": os.path.join(b, "bench", "reference", "outline_opencv"),
        "opencv_list": os.path.join(b, "bench", "reference", "outline_opencv_list"),
        "files": os.path.join(b, "bench", "rakune-bench-files"),
        "desktop": os.path.join(b, "bench", "rakune-bench-desktop"),
    }
    for name in ("opencv", "opencv_list"):
        if not os.access(tools[name], os.X_OK):
            sys.exit("%s is not built (OpenCV's development files are missing): the goals need it"
                     % os.path.basename(tools[name]))
    if args.no_desktop or not os.access(tools["desktop"], os.X_OK):
        tools["desktop"] = None
    data = args.data or os.path.join(b, "bench", "data")
    os.makedirs(data, exist_ok=True)

    print("condition program goals.py%s" % (" --quick" if args.quick else ""))
    print("condition build_type %s" % wholeprocess.build_type(b))
    print("condition cores_online %d" % os.cpu_count())
    print("condition cores_usable %s" % (
        "taskset -c %s for every timed process" % args.cores if args.cores
        else "%d (every core of this process)" % len(os.sched_getaffinity(0))))
    print("condition churn %s" % ("none" if args.no_churn else "before each timed process"))
    print("condition runs %d of each command, interleaved; sprites %d" % (
        runs, max(2, (runs + 1) // 2)))
    wholeprocess.print_load("load_average_start")
    started = time.perf_counter()
    with tempfile.TemporaryDirectory(dir=data) as work:
        cases, parts = build(tools, args, runs, work, data)
        context = dict(runs=runs, cores=args.cores, ncores=parts["ncores"], work=work, data=data,
                       quick=args.quick, churn=not args.no_churn)
        extras = []
        for module in more_goals():
            more, state = module.build(tools, context)
            cases += more
            extras.append((module, state))
        run_rounds(cases, not args.no_churn)
    wholeprocess.print_load("load_average_rounds_end")
    desktop_figures = desktop(tools, args, args.quick) if tools["desktop"] else None
    wholeprocess.print_load("load_average_end")
    print("condition duration %.0f s" % (time.perf_counter() - started))
    print()
    print("median [fastest-slowest] of each command%s%s" % (
        ", taskset -c " + args.cores if args.cores else "",
        ", no churn" if args.no_churn else ", churn before each run"))
    for case in cases:
        line = wholeprocess.report_line(case.name, case.times)
        if case.files > 1:
            line += "  %.0f files/s" % files_per_second(case)
        print(line)
    if desktop_figures:
        for name, value in desktop_figures.items():
            print("desktop %s %.1f" % (name, value))
    print("png output bytes: rakune-cli %d, opencv %d" % (parts["png_sizes"]["cli"],
                                                          parts["png_sizes"]["opencv"]))
    print()
    for line in goal_lines(parts, desktop_figures, args, extras):
        print(line)


if __name__ == "__main__":
    main()
