// SPDX-License-Identifier: MIT
#include "decode/picturememory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Negative means no figure is set; zero or more replaces the system's figure, so a test can also
// pretend that nothing is left. Atomic, as it may be set and read on different threads.
std::atomic<std::int64_t> availableForTesting { -1 };

// Gives empty bytes when the file cannot be opened. The callers then find no number to parse and
// report nullopt instead of failing.
QByteArray ReadSmallFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

std::optional<std::uint64_t> MemAvailable()
{
    // "MemAvailable:   23456789 kB"
    const QByteArray meminfo = ReadSmallFile("/proc/meminfo");
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        // With fewer than two fields `ok` stays false, so a malformed line counts as unknown, not
        // as zero bytes.
        const std::uint64_t kib = fields.size() >= 2 ? fields[1].toULongLong(&ok) : 0;
        if (ok)
            return kib * 1024;
    }
    return std::nullopt;
}

// Left under this process's cgroup (v2) memory.max, when one is set.
std::optional<std::uint64_t> CgroupLeft()
{
    // "0::/user.slice/session-1.scope"
    const QByteArray self = ReadSmallFile("/proc/self/cgroup");
    QByteArray group;
    for (const QByteArray& line : self.split('\n'))
        if (line.startsWith("0::"))
            group = line.mid(3).trimmed();
    if (group.isEmpty())
        return std::nullopt;
    // The root group adds nothing, or the paths below would get a double slash.
    const QByteArray base = QByteArrayLiteral("/sys/fs/cgroup") + (group == "/" ? "" : group);
    const QByteArray max = ReadSmallFile((base + "/memory.max").constData()).trimmed();
    const QByteArray current = ReadSmallFile((base + "/memory.current").constData()).trimmed();
    bool okMax = false, okCurrent = false;
    const std::uint64_t limit = max.toULongLong(&okMax); // "max" when unlimited
    const std::uint64_t used = current.toULongLong(&okCurrent);
    if (!okMax || !okCurrent)
        return std::nullopt;
    // Usage can stand above the limit; the unsigned difference would then wrap to a huge figure,
    // so it is cut to 0.
    return limit > used ? limit - used : 0;
}

// Left under RLIMIT_AS, when one is set.
std::optional<std::uint64_t> AddressSpaceLeft()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // "size resident shared ..." in pages
    const QByteArray statm = ReadSmallFile("/proc/self/statm");
    bool ok = false;
    const std::uint64_t pages = statm.split(' ').value(0).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    const std::uint64_t used = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? std::uint64_t(limit.rlim_cur) - used : 0;
}

} // namespace

std::optional<std::uint64_t> AvailableMemory()
{
    const std::int64_t testing = availableForTesting.load();
    if (testing >= 0)
        return std::uint64_t(testing);
    std::optional<std::uint64_t> least;
    // Unknown figures are skipped, not taken as 0: with 8 GiB, nullopt and 2 GiB the result is 2
    // GiB.
    for (const std::optional<std::uint64_t> figure :
        { MemAvailable(), CgroupLeft(), AddressSpaceLeft() })
        if (figure)
            least = least ? std::min(*least, *figure) : *figure;
    return least;
}

void SetAvailableMemoryForTesting(std::optional<std::uint64_t> bytes)
{
    // Capped before the cast, since a larger value would turn negative and read as unset.
    availableForTesting
        = bytes ? std::int64_t(std::min<std::uint64_t>(*bytes, INT64_MAX)) : std::int64_t(-1);
}

std::optional<std::uint64_t> PictureBytes(
    std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel)
{
    std::int64_t bytes;
    // The product is built in two checked steps, so 4000 × 3000 × 8 passes through 12,000,000 to
    // 96,000,000. A zero factor is valid and gives 0 bytes.
    if (width < 0 || height < 0 || bytesPerPixel < 0
        || __builtin_mul_overflow(width, height, &bytes)
        || __builtin_mul_overflow(bytes, bytesPerPixel, &bytes))
        return std::nullopt;
    return std::uint64_t(bytes);
}

bool FitsInMemory(
    std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel, std::uint64_t released)
{
    const std::optional<std::uint64_t> available = AvailableMemory();
    if (!available)
        return true;
    const std::optional<std::uint64_t> bytes = PictureBytes(width, height, bytesPerPixel);
    // Once a figure is known, a size that PictureBytes cannot express is refused; an exact fit is
    // accepted.
    return bytes && *bytes <= *available + released;
}

QString NotEnoughMemoryFor(std::int64_t width, std::int64_t height)
{
    return QStringLiteral("not enough memory for a %1 × %2 picture").arg(width).arg(height);
}
