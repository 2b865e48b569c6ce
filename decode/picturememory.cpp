// SPDX-License-Identifier: MIT
#include "decode/picturememory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The parts of `text` between `separator`s (lines, fields, a list's items); none for an empty text
// and none after a separator at its end.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool Lists(std::string_view list, std::string_view item)
{
    const std::vector<std::string_view> items = Split(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The kernel's own small files (/proc, /sys/fs/cgroup), read whole with plain system calls:
// AvailableMemory() is asked before every file of a batch and every picture the desktop loads,
// and a few of these are read each time.
class SmallFile
{
public:
    explicit SmallFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        std::size_t size = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer_ + size, sizeof buffer_ - size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            size += std::size_t(got);
            if (size == sizeof buffer_)
                break;
        }
        ::close(fd);
        text_ = std::string_view(buffer_, size);
        ok_ = size > 0;
    }

    bool ok() const { return ok_; }
    std::string_view text() const { return text_; }

    // The number after `key` at the start of a line ("MemAvailable:   2345 kB",
    // "total_inactive_file 4096").
    std::optional<std::uint64_t> field(std::string_view key) const
    {
        for (const std::string_view line : Split(text_, '\n'))
            if (line.substr(0, key.size()) == key)
                return Number(line.substr(key.size()));
        return std::nullopt;
    }

    // The file as one number ("83886080\n"); nullopt for anything else ("max\n" among them).
    std::optional<std::uint64_t> number() const { return ok_ ? Number(text_) : std::nullopt; }

    static std::optional<std::uint64_t> Number(std::string_view text)
    {
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return std::nullopt;
        std::uint64_t value = 0;
        const char* begin = text.data() + first;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
        if (error != std::errc() || end == begin)
            return std::nullopt;
        return value;
    }

private:
    // memory.stat of cgroup v1 and v2 and /proc/meminfo are under 2 KB on today's kernels.
    char buffer_[8192];
    std::string_view text_;
    bool ok_ = false;
};

std::optional<std::uint64_t> MemAvailable()
{
    const SmallFile meminfo("/proc/meminfo");
    const std::optional<std::uint64_t> kib = meminfo.field("MemAvailable:");
    return kib ? std::optional(*kib * 1024) : std::nullopt;
}

// Where a cgroup hierarchy is mounted: its folder here and the group it shows there (not "/"
// for a bind mount of a group, as containers have).
struct CgroupMount
{
    std::string point;
    std::string root;
};

struct CgroupMounts
{
    std::optional<CgroupMount> unified; // cgroup2
    std::optional<CgroupMount> memory; // cgroup v1's memory controller
};

// A field of /proc/self/mountinfo with its octal escapes ("\040" for a space) undone.
std::string Unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                out.push_back(
                    char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The mounts are read once: they do not move while a program runs, and mountinfo is the
// largest file read here.
const CgroupMounts& Mounts()
{
    static const CgroupMounts mounts = [] {
        CgroupMounts found;
        // "35 24 0:30 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory"
        std::string info;
        const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char chunk[8192];
            ssize_t got = 0;
            while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
                if (got > 0)
                    info.append(chunk, std::size_t(got));
            ::close(fd);
        }
        for (const std::string_view line : Split(info, '\n')) {
            const std::vector<std::string_view> fields = Split(line, ' ');
            const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
            if (fields.size() < 5 || fields.end() - dash < 4)
                continue;
            const std::string_view type = dash[1];
            const std::string_view options = dash[3];
            CgroupMount mount { Unescape(fields[4]), Unescape(fields[3]) };
            if (type == "cgroup2" && !found.unified)
                found.unified = mount;
            if (type == "cgroup" && !found.memory && Lists(options, "memory"))
                found.memory = mount;
        }
        return found;
    }();
    return mounts;
}

// The folder of `group` (a path of /proc/self/cgroup) under `mount`; the mount's own folder when
// the group lies outside what is mounted (the nearest that can be seen).
std::string GroupFolder(const CgroupMount& mount, std::string_view group)
{
    std::string_view below = group;
    if (mount.root != "/") {
        if (group.substr(0, mount.root.size()) == mount.root
            && (group.size() == mount.root.size() || group[mount.root.size()] == '/'))
            below = group.substr(mount.root.size());
        else
            below = {};
    }
    std::string folder = mount.point;
    if (!below.empty() && below != "/")
        folder.append(below);
    return folder;
}

// What a group may still be charged: its limit less what it holds, the file pages that would
// be reclaimed first (inactive_file) not counted as held: the working set, as container tools
// reckon it.
std::uint64_t Left(std::uint64_t limit, std::uint64_t usage, std::uint64_t inactiveFile)
{
    const std::uint64_t held = usage - std::min(usage, inactiveFile);
    return limit > held ? limit - held : 0;
}

void Least(std::optional<std::uint64_t>& least, std::optional<std::uint64_t> figure)
{
    if (figure)
        least = least ? std::min(*least, *figure) : *figure;
}

// Up from `folder` to the mount's own folder, the folder itself first.
template <typename Visit> void EachLevel(const CgroupMount& mount, std::string folder, Visit visit)
{
    for (;;) {
        visit(folder);
        if (folder.size() <= mount.point.size())
            return;
        folder.resize(folder.rfind('/'));
        if (folder.size() < mount.point.size())
            return;
    }
}

// cgroup v2: the least left under memory.max of the group and of every group above it.
std::optional<std::uint64_t> UnifiedLeft(const CgroupMount& mount, std::string_view group)
{
    std::optional<std::uint64_t> least;
    EachLevel(mount, GroupFolder(mount, group), [&](const std::string& folder) {
        const std::optional<std::uint64_t> limit = SmallFile(folder + "/memory.max").number();
        if (!limit) // "max", or no memory controller there
            return;
        const std::optional<std::uint64_t> current = SmallFile(folder + "/memory.current").number();
        if (!current)
            return;
        const SmallFile stat(folder + "/memory.stat");
        Least(least, Left(*limit, *current, stat.field("inactive_file ").value_or(0)));
    });
    return least;
}

// cgroup v1's limit for "no limit" is near 2^63; anything from 2^62 on is taken as none.
constexpr std::uint64_t kNoV1Limit = std::uint64_t(1) << 62;

// cgroup v1: hierarchical_memory_limit says what binds the group (its own limit and those above,
// also above what this mount shows); each limited group above is read for what it holds itself,
// as its other children count there too.
std::optional<std::uint64_t> MemoryControllerLeft(const CgroupMount& mount, std::string_view group)
{
    const std::string folder = GroupFolder(mount, group);
    const SmallFile stat(folder + "/memory.stat");
    const std::optional<std::uint64_t> effective = stat.field("hierarchical_memory_limit ");
    if (!effective || *effective >= kNoV1Limit)
        return std::nullopt;
    const std::optional<std::uint64_t> usage
        = SmallFile(folder + "/memory.usage_in_bytes").number();
    if (!usage)
        return std::nullopt;
    std::optional<std::uint64_t> least
        = Left(*effective, *usage, stat.field("total_inactive_file ").value_or(0));
    EachLevel(mount, folder, [&](const std::string& level) {
        if (level == folder)
            return;
        const std::optional<std::uint64_t> limit
            = SmallFile(level + "/memory.limit_in_bytes").number();
        if (!limit || *limit >= kNoV1Limit)
            return;
        const std::optional<std::uint64_t> held
            = SmallFile(level + "/memory.usage_in_bytes").number();
        if (!held)
            return;
        const SmallFile levelStat(level + "/memory.stat");
        Least(least, Left(*limit, *held, levelStat.field("total_inactive_file ").value_or(0)));
    });
    return least;
}

// Left under the memory limits of the cgroups the process is in, v1 and v2 alike.
std::optional<std::uint64_t> CgroupLeft()
{
    const CgroupMounts& mounts = Mounts();
    if (!mounts.unified && !mounts.memory)
        return std::nullopt;
    // "0::/user.slice/session-1.scope" (v2), "4:memory:/docker/1234" (v1)
    const SmallFile self("/proc/self/cgroup");
    std::optional<std::uint64_t> least;
    for (const std::string_view line : Split(self.text(), '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second
            = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty()) {
            if (mounts.unified)
                Least(least, UnifiedLeft(*mounts.unified, group));
            continue;
        }
        if (mounts.memory && Lists(controllers, "memory"))
            Least(least, MemoryControllerLeft(*mounts.memory, group));
    }
    return least;
}

} // namespace

std::optional<std::uint64_t> AddressSpaceLeft()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // "size resident shared ..." in pages
    const std::optional<std::uint64_t> pages = SmallFile("/proc/self/statm").number();
    if (!pages)
        return std::nullopt;
    const std::uint64_t used = *pages * std::uint64_t(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? std::uint64_t(limit.rlim_cur) - used : 0;
}

std::optional<std::uint64_t> AvailableMemory()
{
    std::optional<std::uint64_t> least;
    Least(least, MemAvailable());
    Least(least, CgroupLeft());
    Least(least, AddressSpaceLeft());
    return least;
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

bool FitsInMemory(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
    std::optional<std::uint64_t> available, std::uint64_t released)
{
    if (!available)
        return true;
    const std::optional<std::uint64_t> bytes = PictureBytes(width, height, bytesPerPixel);
    return bytes && *bytes <= *available + released;
}

QString NotEnoughMemoryFor(std::int64_t width, std::int64_t height)
{
    return QStringLiteral("not enough memory for a %1 × %2 picture").arg(width).arg(height);
}
