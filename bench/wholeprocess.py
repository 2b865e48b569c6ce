#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whole-process benchmark: rakune-cli as a user runs it, against yardsticks, in one run.

Every figure is a whole process (start, read, outline, write, fsync, rename), timed from outside.
Before each timed run a separate process touches and frees about 1.5 GB, so that a run meets
freshly returned memory as it does after another big program on the same machine; programs are
interleaved (the order turns every round), so a slow stretch of the machine falls on all of them.

    rakune-cli -o OUT IN.bmp          against outline_reference (our plain fused-loop program)
    rakune-cli --svg -o OUT.svg IN.bmp beside rakune-cli -o OUT IN.bmp (the path against the
                                      pixels of the same outline; no goal)
    rakune-cli -o OUT IN.png / .jpg   against outline_opencv (OpenCV: imread, inRange, dilate,
                                      setTo, imwrite), when it was built
    batches of 20 files of 2000 x 2000 and 200 of 256 x 256: rakune-cli -j N for N up to the cores
                                      against `xargs -P 15` of outline_reference

Prints a table, then one line "ratio NAME VALUE" per figure:
    whole_cli_vs_reference/WxH/bmp        median time of rakune-cli over the reference's
    whole_svg_vs_bmp/WxH                  median time of rakune-cli --svg over rakune-cli into BMP,
                                          both from the BMP input
    whole_cli_vs_opencv/WxH/FMT           median time of rakune-cli over OpenCV's
    whole_cli_vs_NAME/WxH/FMT             rakune-cli over another build given as --extra NAME=PATH
    whole_slowest_vs_median/PROG/WxH/FMT  steadiness: the slowest of the runs over their median
    whole_peak_memory_vs_image/PROG/WxH/FMT
                                          peak resident memory above the same program's on a 2 x 2
                                          file of the format, over width x height x 4 bytes
    batch_cli_vs_reference/NxWxH          rakune-cli's files per second (-j cores) over xargs -P 15
    batch_jobs_gain/NxWxH/jJ              rakune-cli's files per second with -j J over -j 1
    batch_cli_vs_NAME/NxWxH/jJ            rakune-cli's files per second over the --extra build's,
                                          both with -j J (the extra build also gets its own
                                          batch_NAME_vs_reference and batch_jobs_gain/NAME/...)

Before timing it checks that rakune-cli and the reference write the same bytes for every size
(both corner modes), and fails if not. `--check` does only that, on small generated files of every
width mod 4, bottom-up and top-down (the test suite runs it).
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

CHURN = [sys.executable, "-c", "x = bytearray(b'\\1') * 1500000000"]
DEFAULT_SIZES = ["1000x1000", "4000x3000", "8000x6000", "12000x9000"]
# The programs timed on BMP input alone: the reference reads nothing else, and the SVG route is
# measured beside the BMP output of the same input.
BMP_ONLY = ("reference", "cli-svg")


def parse_size(text):
    w, h = text.split("x")
    return int(w), int(h)


class Runner:
    def __init__(self, cores, churn):
        self.cores = cores
        self.churn = churn

    def prefix(self):
        return ["taskset", "-c", self.cores] if self.cores else []

    def timed(self, cmd, output=None):
        """Runs cmd to its end: (seconds, peak resident KB of the process itself). `output` (a
        file, or a folder of files) is removed first, so that no run pays for freeing the last
        run's files: renaming over a big file frees its blocks, which on a file system mounted
        with discard costs as much as the fsync."""
        if output and os.path.isdir(output):
            for name in os.listdir(output):
                os.unlink(os.path.join(output, name))
        elif output and os.path.exists(output):
            os.unlink(output)
        if self.churn:
            subprocess.run(CHURN, check=True)
        with tempfile.TemporaryFile() as err:
            start = time.perf_counter()
            proc = subprocess.Popen(self.prefix() + cmd, stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            seconds = time.perf_counter() - start
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                err.seek(0)
                sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd),
                                                   err.read().decode(errors="replace")))
        return seconds, usage.ru_maxrss


def make_files(tools, data, size, formats):
    w, h = size
    formats = list(dict.fromkeys(formats))
    out = subprocess.run([tools["files"], data, str(w), str(h)] + formats, check=True,
                         capture_output=True, text=True).stdout.split()
    return dict(zip(formats, out))


def make_batch(tools, data, size, count):
    w, h = size
    name = "batch-%dx%dx%d" % (count, w, h)
    out = subprocess.run([tools["files"], data, str(w), str(h), "--copies", str(count), name],
                         check=True, capture_output=True, text=True).stdout.split()
    return out


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def check_equal(tools, inputs, work):
    """rakune-cli and the reference on every input, both corner modes: the same bytes."""
    a, b = os.path.join(work, "check-cli.bmp"), os.path.join(work, "check-ref.bmp")
    for path in inputs:
        for mode in ([], ["--keep-corners"]):
            subprocess.run([tools["cli"]] + mode + ["-o", a, path], check=True)
            subprocess.run([tools["reference"]] + mode + ["-o", b, path], check=True)
            if not same_bytes(a, b):
                sys.exit("reference and rakune-cli differ on %s %s" % (path, " ".join(mode)))
    for p in (a, b):
        if os.path.exists(p):
            os.unlink(p)


def small_bmp(path, width, height, top_down, seed):
    """A 24-bit BMP with a few colours on white (mostly white, so both rules matter)."""
    state = seed * 2654435761 % 2**32
    stride = (3 * width + 3) & ~3
    colours = [b"\xff\xff\xff", b"\x00\x00\x00", b"\x1e\x14\x0a", b"\x32\x64\xc8"]
    rows = []
    for _ in range(height):
        row = bytearray()
        for _ in range(width):
            state = (state * 1103515245 + 12345) % 2**31
            pick = state >> 16
            row += colours[0] if pick % 10 < 6 else colours[pick % 4]
        row += b"\0" * (stride - 3 * width)
        rows.append(bytes(row))
    data = b"".join(rows if top_down else rows[::-1])
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + struct.pack(
        "<IiiHHIIiiII", 40, width, -height if top_down else height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + data)


def check_small(tools):
    with tempfile.TemporaryDirectory() as work:
        inputs = []
        for width in list(range(1, 21)) + [31, 32, 33, 34, 61, 64, 100, 257]:
            for top_down in (False, True):
                path = os.path.join(work, "w%d-%s.bmp" % (width, "td" if top_down else "bu"))
                small_bmp(path, width, 1 + (width * 7) % 13, top_down, width)
                inputs.append(path)
        check_equal(tools, inputs, work)
    print("reference and rakune-cli agree on %d files, both corner modes" % len(inputs))


def median_ms(times):
    return statistics.median(times) * 1000.0


def report_line(name, times):
    ms = sorted(t * 1000.0 for t in times)
    return "%-40s %9.1f ms [%.1f-%.1f]" % (name, median_ms(times), ms[0], ms[-1])


def whole_process(tools, runner, data, work, sizes, runs, ratios, table, extras, formats):
    out = os.path.join(work, "out.bmp")
    tiny = make_files(tools, data, (2, 2), formats + ["bmp"])
    programs = {"cli": [tools["cli"], "-o", out]}
    programs["reference"] = [tools["reference"], "-o", out]
    out_svg = os.path.join(work, "out.svg")
    programs["cli-svg"] = [tools["cli"], "--svg", "-o", out_svg]
    outputs = {"cli-svg": out_svg}
    if tools.get("opencv"):
        programs["opencv"] = [tools["opencv"], "-o", out]
    for name, path in extras.items():
        programs[name] = [path, "-o", out]
    # Idle footprints: the same programs on a 2 x 2 file of each format.
    idle = {}
    for fmt in formats:
        for name, cmd in programs.items():
            if name in BMP_ONLY and fmt != "bmp":
                continue
            idle[(name, fmt)] = min(runner.timed(cmd + [tiny[fmt]], outputs.get(name, out))[1]
                                    for _ in range(3))
    for size_text in sizes:
        size = parse_size(size_text)
        files = make_files(tools, data, size, formats + ["bmp"])
        check_equal(tools, [files["bmp"]], work)
        image_kb = size[0] * size[1] * 4 / 1024.0
        for fmt in formats:
            names = [n for n in programs if not (n in BMP_ONLY and fmt != "bmp")]
            times = {n: [] for n in names}
            peaks = {n: [] for n in names}
            for r in range(runs):
                order = names[r % len(names):] + names[:r % len(names)]
                for n in order:
                    t, rss = runner.timed(programs[n] + [files[fmt]], outputs.get(n, out))
                    times[n].append(t)
                    peaks[n].append(rss)
            key = "%s/%s" % (size_text, fmt)
            for n in names:
                table.append(report_line("%s %s" % (n, key), times[n]))
                ratios.append(("whole_slowest_vs_median/%s/%s" % (n, key),
                               max(times[n]) / statistics.median(times[n])))
                ratios.append(("whole_peak_memory_vs_image/%s/%s" % (n, key),
                               (max(peaks[n]) - idle[(n, fmt)]) / image_kb))
            med = {n: statistics.median(v) for n, v in times.items()}
            for n in ["cli"] + list(extras):
                if "reference" in med:
                    ratios.append(("whole_%s_vs_reference/%s" % (n, key), med[n] / med["reference"]))
                if "opencv" in med:
                    ratios.append(("whole_%s_vs_opencv/%s" % (n, key), med[n] / med["opencv"]))
            for n in extras:
                ratios.append(("whole_cli_vs_%s/%s" % (n, key), med["cli"] / med[n]))
            if "cli-svg" in med:
                ratios.append(("whole_svg_vs_bmp/%s" % size_text, med["cli-svg"] / med["cli"]))
            sys.stdout.flush()
    for path in (out, out_svg):
        if os.path.exists(path):
            os.unlink(path)


def batch(tools, runner, data, work, runs, ratios, table, extras):
    cores = len(os.sched_getaffinity(0)) if not runner.cores else len(
        [c for c in runner.cores.split(",") if c])
    jobs = sorted({1, 2, 4, 8, cores} - {j for j in (2, 4, 8) if j > cores})
    for count, size in ((20, (2000, 2000)), (200, (256, 256))):
        files = make_batch(tools, data, size, count)
        name = "%dx%dx%d" % (count, size[0], size[1])
        outdir = os.path.join(work, "batch-out")
        os.makedirs(outdir, exist_ok=True)
        # One reference process per file, 15 at a time; sh passes the file list to xargs.
        cmds = {}
        cmds["reference xargs -P 15"] = [
            "sh", "-c", 'prog=$1; out=$2; shift 2; printf "%s\\n" "$@" | xargs -P 15 -n 1 "$prog" -o "$out/"',
            "sh", tools["reference"], outdir] + files
        for prog, path in [("cli", tools["cli"])] + list(extras.items()):
            for j in jobs:
                cmds["%s -j %d" % (prog, j)] = [path, "-q", "-j", str(j), "-o", outdir + "/"] + files
        times = {k: [] for k in cmds}
        keys = list(cmds)
        for r in range(runs):
            for k in keys[r % len(keys):] + keys[:r % len(keys)]:
                times[k].append(runner.timed(cmds[k], outdir)[0])
        for k in keys:
            table.append(report_line("batch %s %s" % (name, k), times[k]) +
                         "  %.0f files/s" % (count / statistics.median(times[k])))
        fps = {k: count / statistics.median(v) for k, v in times.items()}
        ratios.append(("batch_cli_vs_reference/%s" % name,
                       fps["cli -j %d" % cores] / fps["reference xargs -P 15"]))
        for j in jobs:
            if j > 1:
                ratios.append(("batch_jobs_gain/%s/j%d" % (name, j), fps["cli -j %d" % j] / fps["cli -j 1"]))
        for n in extras:
            for j in jobs:
                ratios.append(("batch_cli_vs_%s/%s/j%d" % (n, name, j),
                               fps["cli -j %d" % j] / fps["%s -j %d" % (n, j)]))
            ratios.append(("batch_%s_vs_reference/%s" % (n, name),
                           fps["%s -j %d" % (n, cores)] / fps["reference xargs -P 15"]))
            for j in jobs:
                if j > 1:
                    ratios.append(("batch_jobs_gain/%s/%s/j%d" % (n, name, j),
                                   fps["%s -j %d" % (n, j)] / fps["%s -j 1" % n]))


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "(none)"
    except OSError:
        pass
    return "(unknown)"


def print_load(name):
    print("condition %s %.2f %.2f %.2f (1, 5, 15 min)" % ((name,) + os.getloadavg()))
    sys.stdout.flush()


def print_conditions(args):
    """The conditions of the timed runs, as lines "condition NAME VALUE" like the other programs'."""
    print("condition program wholeprocess.py")
    print("condition build_type %s" % build_type(args.build))
    print("condition cores_online %d" % os.cpu_count())
    if args.cores:
        print("condition cores_usable taskset -c %s for every timed process" % args.cores)
    else:
        print("condition cores_usable %d (every core of this process)" % len(os.sched_getaffinity(0)))
    print("condition churn %s" % ("none" if args.no_churn else "before each timed process"))
    print("condition sizes %s (%s), %d runs each; batches %s" % (
        args.sizes.replace(",", " "), args.formats, args.runs,
        "none" if args.no_batch else "20 x 2000x2000 and 200 x 256x256, %d runs" % args.batch_runs))
    print_load("load_average_start")


def print_results(args, table, ratios):
    """The table of medians, then one "ratio NAME VALUE" line per figure."""
    print("whole process, %d runs each%s%s: median [fastest-slowest]" % (
        args.runs, ", taskset -c " + args.cores if args.cores else "",
        ", no churn" if args.no_churn else ", churn before each run"))
    for line in table:
        print(line)
    print()
    for name, value in ratios:
        print("ratio %s %.2f" % (name, value))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="the build folder (build-release)")
    ap.add_argument("--data", help="where the input files are kept (default BUILD/bench/data)")
    ap.add_argument("--sizes", default=",".join(DEFAULT_SIZES))
    ap.add_argument("--formats", default="bmp,png,jpg", help="input formats of the single runs")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--batch-runs", type=int, default=9)
    ap.add_argument("--cores", default=os.environ.get("RAKUNE_BENCH_CORES", ""),
                    help="run every timed process under taskset -c CORES (e.g. 0,1)")
    ap.add_argument("--no-churn", action="store_true", help="no memory churn before the runs")
    ap.add_argument("--no-batch", action="store_true")
    ap.add_argument("--extra", action="append", default=[], metavar="NAME=PATH",
                    help="another rakune-cli build to run interleaved with the others (e.g. the "
                         "one before a change); adds whole_cli_vs_NAME and NAME's own ratios")
    ap.add_argument("--check", action="store_true",
                    help="only compare rakune-cli and the reference on small generated files")
    args = ap.parse_args()
    b = args.build
    tools = {
        "cli": os.path.join(b, "cli", "rakune-cli"),
        "reference": os.path.join(b, "bench", "reference", "outline_reference"),
        "opencv": os.path.join(b, "bench", "reference", "outline_opencv"),
        "files": os.path.join(b, "bench", "rakune-bench-files"),
    }
    if not os.access(tools["opencv"], os.X_OK):
        print("outline_opencv is not built (OpenCV's development files are missing): "
              "PNG and JPEG have no yardstick")
        tools["opencv"] = None
    if args.check:
        check_small(tools)
        return
    data = args.data or os.path.join(b, "bench", "data")
    os.makedirs(data, exist_ok=True)
    runner = Runner(args.cores, not args.no_churn)
    print_conditions(args)
    ratios, table = [], []
    with tempfile.TemporaryDirectory(dir=data) as work:
        whole_process(tools, runner, data, work, [s for s in args.sizes.split(",") if s],
                      args.runs, ratios, table,
                      dict(e.split("=", 1) for e in args.extra),
                      [f for f in args.formats.split(",") if f])
        if not args.no_batch:
            batch(tools, runner, data, work, args.batch_runs, ratios, table,
                  dict(e.split("=", 1) for e in args.extra))
    print_load("load_average_end")
    print_results(args, table, ratios)


if __name__ == "__main__":
    main()
