#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Round-outline benchmark: rakune-cli --shape round as a user runs it, against its yardsticks.

Whole processes (start, read, outline, write, fsync, rename) timed from outside, with the memory
churn and the interleaved order of bench/wholeprocess.py, on its deterministic BMP inputs:

    rakune-cli --shape round --thickness 8    against rakune-cli's one-pixel run of the same file,
                                              and against distance_opencv --thickness 8 (OpenCV:
                                              imread, inRange, distanceTransform with DIST_L2 and
                                              the precise mask, threshold, setTo, imwrite)
    rakune-cli --shape round --thickness 64   against --thickness 2 (the time does not grow
                                              with N)

Prints a table, then one line "ratio NAME VALUE" per figure:
    whole_round8_vs_plain/WxH                 median time of the round run over the one-pixel run
    whole_round8_vs_opencv_distance/WxH       median time of the round run over OpenCV's
    whole_round64_vs_round2/WxH               median time at N = 64 over N = 2
    whole_peak_memory_vs_image/round8/WxH     peak resident memory above the same run's on a 2 x 2
                                              file, over width x height x 4 bytes

Before timing it counts the pixels where OpenCV's round outline and rakune-cli's differ, and says
so (not fatal: on the benchmark picture OpenCV's float distances leave out some pixels at exactly
N, which the definition includes; see bench/README.md).
"""

import argparse
import os
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wholeprocess as wp  # noqa: E402


def differing_pixels(a, b):
    """How many pixels two 24-bit BMPs of the same size differ in (OpenCV writes other header
    fields). Read a few megabytes at a time: a child's peak resident memory is reported as at
    least this interpreter's own peak, so holding both pictures here would raise every peak
    measured after it."""
    chunk = 3 << 20  # whole pixels
    with open(a, "rb") as fa, open(b, "rb") as fb:
        for f in (fa, fb):
            f.seek(struct.unpack_from("<I", f.read(14), 10)[0])
        count = 0
        while True:
            x, y = fa.read(chunk), fb.read(chunk)
            if len(x) != len(y):
                return -1
            if not x:
                return count
            if x != y:
                count += sum(1 for i in range(0, len(x), 3) if x[i:i + 3] != y[i:i + 3])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="the build folder (build-release)")
    ap.add_argument("--data", help="where the input files are kept (default BUILD/bench/data)")
    ap.add_argument("--sizes", default="8000x6000")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--cores", default=os.environ.get("RAKUNE_BENCH_CORES", ""),
                    help="run every timed process under taskset -c CORES (e.g. 0,1)")
    ap.add_argument("--no-churn", action="store_true", help="no memory churn before the runs")
    args = ap.parse_args()
    b = args.build
    tools = {
        "cli": os.path.join(b, "cli", "rakune-cli"),
        "opencv": os.path.join(b, "bench", "reference", "distance_opencv"),
        "files": os.path.join(b, "bench", "rakune-bench-files"),
    }
    if not os.access(tools["opencv"], os.X_OK):
        print("distance_opencv is not built (OpenCV's development files are missing)")
        tools["opencv"] = None
    data = args.data or os.path.join(b, "bench", "data")
    os.makedirs(data, exist_ok=True)
    runner = wp.Runner(args.cores, not args.no_churn)
    print("condition program wholeround.py")
    print("condition build_type %s" % wp.build_type(b))
    print("condition cores_usable %s" % (("taskset -c " + args.cores) if args.cores
                                         else "%d (every core of this process)"
                                         % len(os.sched_getaffinity(0))))
    print("condition churn %s" % ("none" if args.no_churn else "before each timed process"))
    print("condition sizes %s, %d runs each" % (args.sizes.replace(",", " "), args.runs))
    wp.print_load("load_average_start")

    ratios, table = [], []
    with tempfile.TemporaryDirectory(dir=data) as work:
        out = os.path.join(work, "out.bmp")
        cli = tools["cli"]
        programs = {
            "plain": [cli, "-o", out],
            "round2": [cli, "--shape", "round", "--thickness", "2", "-o", out],
            "round8": [cli, "--shape", "round", "--thickness", "8", "-o", out],
            "round64": [cli, "--shape", "round", "--thickness", "64", "-o", out],
        }
        if tools["opencv"]:
            programs["opencv_distance"] = [tools["opencv"], "--thickness", "8", "-o", out]
        tiny = wp.make_files(tools, data, (2, 2), ["bmp"])["bmp"]
        idle_round8 = min(runner.timed(programs["round8"] + [tiny], out)[1] for _ in range(3))
        for size_text in [s for s in args.sizes.split(",") if s]:
            size = wp.parse_size(size_text)
            picture = wp.make_files(tools, data, size, ["bmp"])["bmp"]
            if tools["opencv"]:
                mine = os.path.join(work, "check-cli.bmp")
                theirs = os.path.join(work, "check-opencv.bmp")
                runner.timed(programs["round8"][:-1] + [mine, picture])
                runner.timed(programs["opencv_distance"][:-1] + [theirs, picture])
                print("check %s: OpenCV's round outline differs from rakune-cli's in %d pixels"
                      % (size_text, differing_pixels(mine, theirs)))
                os.unlink(mine)
                os.unlink(theirs)
            names = list(programs)
            times = {n: [] for n in names}
            peaks = {n: [] for n in names}
            for r in range(args.runs):
                for n in names[r % len(names):] + names[:r % len(names)]:
                    t, rss = runner.timed(programs[n] + [picture], out)
                    times[n].append(t)
                    peaks[n].append(rss)
            for n in names:
                table.append(wp.report_line("%s %s" % (n, size_text), times[n]))
            med = {n: statistics.median(v) for n, v in times.items()}
            ratios.append(("whole_round8_vs_plain/%s" % size_text, med["round8"] / med["plain"]))
            if "opencv_distance" in med:
                ratios.append(("whole_round8_vs_opencv_distance/%s" % size_text,
                               med["round8"] / med["opencv_distance"]))
            ratios.append(("whole_round64_vs_round2/%s" % size_text, med["round64"] / med["round2"]))
            ratios.append(("whole_peak_memory_vs_image/round8/%s" % size_text,
                           (max(peaks["round8"]) - idle_round8) / (size[0] * size[1] * 4 / 1024.0)))
            sys.stdout.flush()
    wp.print_load("load_average_end")
    wp.print_results(args, table, ratios)


if __name__ == "__main__":
    main()
