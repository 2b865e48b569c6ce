// SPDX-License-Identifier: MIT
// rakune-bench: the engine, the writer and the decoder against what the machine can do at best,
// measured in the same run. Each figure is printed as a line "ratio NAME VALUE" (medians of the
// repetitions) after the usual benchmark table.

#include "bench/benchpicture.h"
#include "bench/conditions.h"
#include "bench/medianreporter.h"
#include "core/largealloc.h"
#include "core/outlinerequest.h"
#include "core/passes/outlinepasses.h"
#include "core/passes/outlinepicture.h"
#include "core/usablethreads.h"
#include "core/workingstate.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives text such as "4000x3000". It keys the fixture map and forms part of the file names and of
// the benchmark names, which main() builds again to find the medians.
std::string Name(const Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

const Size kSizes[] = { { .width = 1000, .height = 1000 }, { .width = 4000, .height = 3000 },
    { .width = 8000, .height = 6000 } };
const char* const kFormats[] = { "bmp", "png", "jpg" };

// A set but empty variable counts as unset, and the path compiled in is used then. The null test
// has to come first, since getenv() returns null for a missing variable.
std::string DataDir()
{
    const char* dir = std::getenv("RAKUNE_BENCH_DATA");
    return dir && *dir ? dir : RAKUNE_BENCH_DATA;
}

// One picture with everything a run needs, made once per size.
struct Fixture
{
    // The members are initialised in the order of their declaration: `background` reads `src`, and
    // `saved` reads `src`, `background` and `edge`, so those three must stay above it.
    PictureSurface src;
    ColorValue background;
    ColorValue edge = kBlack;
    // The engine's targets: the result and a PixelBuffer of its own, as in a run that keeps them.
    PictureSurface dest;
    PixelGrid buffer;
    // The result, for the writer.
    PixelGrid saved;
    // The memcpy target, in the same kind of memory as the surfaces
    std::vector<ColorValue, LargeAllocator<ColorValue>> copy;
    // Stays empty until FileBytes() fills it, so only the benchmarks that write raw bytes pay for
    // it.
    std::vector<std::uint8_t> file; // the BMP of the result, for the write() reference

    explicit Fixture(const Size& size)
        : src(BenchPicture(size.width, size.height))
        , background(OutlineRequest().PickBackground(src))
        , dest(size.width, size.height)
        , buffer(size)
        , saved(OutlinePicture(src, { background, edge, true }))
        , copy(size.pixelCount(), 1)
    {
        // The timed runs find the targets' memory touched already.
        SilentHost host;
        run(host, true);
    }
    std::size_t bytes() const { return copy.size() * sizeof(ColorValue); }
    void run(PassHost& host, bool corners, OutlineScratch* scratch = nullptr)
    {
        RunOutlinePasses(src, dest, buffer, { background, edge }, host, corners, scratch);
    }
};

// Builds the fixture on the first call for a size and keeps it until the process ends, so
// references stay valid and all benchmarks of a size share its buffers. The first call is
// expensive, which is why the benchmarks call it ahead of their timed loops.
Fixture& FixtureFor(const Size& size)
{
    static std::map<std::string, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[Name(size)];
    // operator[] has just inserted a null pointer if the size is new, and `f` refers to that slot
    // in the map.
    if (!f)
        f = std::make_unique<Fixture>(size);
    return *f;
}

// The picture of `size` as a file of `format` (made once; the pictures never change).
std::string PictureFile(const Size& size, const char* format)
{
    std::string path = DataDir() + "/picture-v1-" + Name(size) + "." + format;
    if (!QFile::exists(QString::fromStdString(path))) {
        const PictureSurface& pic = FixtureFor(size).src;
        QImage image(size.width, size.height, QImage::Format_RGB32);
        for (std::int32_t y = 0; y < size.height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            const ColorValue* in = pic.row(y);
            for (std::int32_t x = 0; x < size.width; ++x)
                out[x] = qRgb(RedOf(in[x]), GreenOf(in[x]), BlueOf(in[x]));
        }
        const std::string temp = path + ".part";
        if (!image.save(QString::fromStdString(temp), format, 90)
            || std::rename(temp.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    return path;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // write() may accept fewer bytes than asked. If it takes 30,000,000 of 48,000,000, the next
    // round starts at that offset and asks for the other 18,000,000. A result of 0 or less ends
    // the program, so no figure comes from a partly written file.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        data += n;
        size -= std::size_t(n);
    }
}

// The bytes SaveBitmap writes for the fixture's result.
void FileBytes(Fixture& f, const std::string& path)
{
    if (!f.file.empty())
        return;
    // The callers pass the path that their timed loops then truncate and write again, so this file
    // is only a means to get the bytes.
    SaveBitmap(f.saved, path);
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray bytes = in.readAll();
    f.file.assign(bytes.begin(), bytes.end());
}

// A host that lets about a million pixels of work go by between two real event-processing points
// (about a millisecond), as a desktop host with a time budget does.
class BlockHost final : public PassHost
{
public:
    void setCaption(std::string_view) override { }
    // Handles no events. It only makes the compiler treat memory as read and changed here, so
    // pending stores can't be moved past this point or dropped.
    void processEvents() override { benchmark::ClobberMemory(); }
    std::uint64_t takeQuietPoints(std::uint64_t wanted) override
    {
        // With 1000 pixels per point this grants at most 1048576 / 1000 = 1048 points. With
        // 2,000,000 the division gives 0, which is raised to 1 so that the engine can still
        // advance. The answer never exceeds `wanted`.
        return std::min<std::uint64_t>(wanted, std::max<std::uint64_t>((1u << 20) / cost_, 1));
    }
    void beginPass(OutlinePass, std::uint64_t pixels) override
    {
        // At least 1, because takeQuietPoints() divides by it.
        cost_ = std::max<std::uint64_t>(pixels, 1);
    }

private:
    std::uint64_t cost_ = 1;
};

// A benchmark's name: its kind, the picture size and the corner mode, as bench/README.md lists
// them.
std::string Named(const std::string& kind, const std::string& size, const std::string& mode)
{
    return kind + "/" + size + "/" + mode;
}

void Register(const std::string& name, const std::function<void(benchmark::State&)>& fn)
{
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

void RegisterAll()
{
    for (const Size& size : kSizes) {
        const std::string n = Name(size);
        Register("memcpy/" + n, [size](benchmark::State& s) {
            Fixture& f = FixtureFor(size);
            for (auto _ : s) {
                std::memcpy(f.copy.data(), f.src.data(), f.bytes());
                benchmark::DoNotOptimize(f.copy.data());
                benchmark::ClobberMemory();
            }
        });
        for (const bool corners : { true, false }) {
            const std::string mode = corners ? "corners" : "keep-corners";
            Register(Named("engine", n, mode), [size, corners](benchmark::State& s) {
                Fixture& f = FixtureFor(size);
                SilentHost host;
                for (auto _ : s) {
                    f.run(host, corners);
                    benchmark::ClobberMemory();
                }
            });
            Register(Named("engine_blocks", n, mode), [size, corners](benchmark::State& s) {
                Fixture& f = FixtureFor(size);
                BlockHost host;
                OutlineScratch scratch;
                for (auto _ : s) {
                    f.run(host, corners, &scratch);
                    benchmark::ClobberMemory();
                }
            });
        }
        const std::string out = DataDir() + "/out-" + n + ".bmp";
        Register("save/" + n, [size, out](benchmark::State& s) {
            Fixture& f = FixtureFor(size);
            for (auto _ : s)
                SaveBitmap(f.saved, out);
        });
        // The same durability as SaveBitmap: the bytes reach the disk before the call returns.
        Register("write_fsync/" + n, [size, out](benchmark::State& s) {
            Fixture& f = FixtureFor(size);
            FileBytes(f, out);
            for (auto _ : s) {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                WriteAll(fd, f.file.data(), f.file.size());
                ::fsync(fd);
                ::close(fd);
            }
        });
        // Conversion and writing alone, into the page cache.
        Register("writebitmap/" + n, [size, out](benchmark::State& s) {
            Fixture& f = FixtureFor(size);
            for (auto _ : s) {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                WriteBitmap(f.saved, fd);
                ::close(fd);
            }
        });
        Register("write/" + n, [size, out](benchmark::State& s) {
            Fixture& f = FixtureFor(size);
            FileBytes(f, out);
            for (auto _ : s) {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                WriteAll(fd, f.file.data(), f.file.size());
                ::close(fd);
            }
        });
        for (const char* format : kFormats) {
            Register("read/" + n + "/" + format, [size, format](benchmark::State& s) {
                const QString path = QString::fromStdString(PictureFile(size, format));
                for (auto _ : s) {
                    QImageReader reader(path);
                    QImage image = reader.read();
                    benchmark::DoNotOptimize(image.constBits());
                }
            });
            Register("load/" + n + "/" + format, [size, format](benchmark::State& s) {
                const QString path = QString::fromStdString(PictureFile(size, format));
                for (auto _ : s) {
                    PictureSurface surface;
                    if (!DecodePicture(path, kWhite, surface))
                        s.SkipWithError("decode failed");
                    benchmark::DoNotOptimize(surface.data());
                }
            });
        }
    }
}

void PrintRatio(const std::map<std::string, double>& m, const std::string& name,
    const std::string& measured, const std::string& reference)
{
    const auto a = m.find(measured), b = m.find(reference);
    // Prints nothing if either benchmark is absent, for instance when a filter on the command line
    // left it out, or if the reference is 0. Medians of 30 and 12 ms give 2.50.
    if (a != m.end() && b != m.end() && b->second > 0)
        std::printf("ratio %s %.2f\n", name.c_str(), a->second / b->second);
}

// Peak memory of load + run + save in a child process, above its idle footprint.
void PrintPeakMemory(const Size& size, const char* format)
{
    const std::string input = PictureFile(size, format);
    const std::string output = DataDir() + "/peak-" + Name(size) + ".bmp";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    // The child turns its standard output into the pipe and becomes the helper program; _exit(127)
    // is reached only if execl() fails. The parent closes its own writing end before reading,
    // otherwise read() would never see the end of the pipe when the helper prints nothing.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::execl(RAKUNE_BENCH_PEAK, RAKUNE_BENCH_PEAK, input.c_str(), output.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char text[128] = {};
    // One byte less than the array holds, so the zero from the initialiser always ends the text
    // for sscanf().
    const ssize_t n = ::read(pipeFds[0], text, sizeof text - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    long idle = 0, peak = 0;
    // Success is judged by the text alone: two numbers, idle before peak. Otherwise no ratio is
    // printed and the program goes on.
    if (n <= 0 || std::sscanf(text, "%ld %ld", &idle, &peak) != 2) {
        std::fprintf(stderr, "peak memory: the helper failed for %s\n", input.c_str());
        return;
    }
    const double image = double(size.width) * size.height * sizeof(ColorValue);
    std::printf("peak memory %s %s: idle %.1f MB, peak %.1f MB, image %.1f MB\n",
        Name(size).c_str(), format, double(idle) / 1024.0, double(peak) / 1024.0,
        image / 1048576.0);
    // The helper's numbers are taken as units of 1024 bytes. Idle 10000 and peak 110000 make
    // 102,400,000 bytes, which is 2.13 times an image of 48,000,000 bytes.
    std::printf("ratio peak_memory_vs_image/%s/%s %.2f\n", Name(size).c_str(), format,
        double(peak - idle) * 1024.0 / image);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(QString::fromStdString(DataDir()));
    QImageReader::setAllocationLimit(0);
    benchmark::Initialize(&argc, argv);
    std::string sizes;
    for (const Size& size : kSizes) {
        if (!sizes.empty())
            sizes += ' ';
        sizes += Name(size);
    }
    benchconditions::PrintConditions("rakune-bench", sizes,
        "engine: bands on up to " + std::to_string(UsableThreads())
            + " (from 2 megapixels on), engine_blocks and memcpy: 1");
    RegisterAll();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchconditions::PrintLoad("load_average_end");

    const auto& m = reporter.medians;
    std::printf("\n");
    for (const Size& size : kSizes) {
        const std::string n = Name(size);
        for (const char* mode : { "corners", "keep-corners" }) {
            PrintRatio(
                m, "engine_vs_memcpy/" + n + "/" + mode, "engine/" + n + "/" + mode, "memcpy/" + n);
            PrintRatio(m, "engine_blocks_vs_memcpy/" + n + "/" + mode,
                "engine_blocks/" + n + "/" + mode, "memcpy/" + n);
        }
        PrintRatio(m, "save_vs_write/" + n, "save/" + n, "write_fsync/" + n);
        PrintRatio(m, "writebitmap_vs_write/" + n, "writebitmap/" + n, "write/" + n);
        for (const char* format : kFormats)
            PrintRatio(m, "load_vs_read/" + n + "/" + format, "load/" + n + "/" + format,
                "read/" + n + "/" + format);
    }
    const char* filter = std::getenv("RAKUNE_BENCH_NO_PEAK");
    if (!filter || !*filter)
        for (const Size& size : kSizes)
            for (const char* format : { "bmp", "jpg" })
                PrintPeakMemory(size, format);
    benchmark::Shutdown();
    return 0;
}
