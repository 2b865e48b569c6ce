// SPDX-License-Identifier: MIT
#include "cli/formatsloader.h"

#include "decode/filename.h"

#include <QDir>
#include <atomic>
#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

#ifndef RAKUNE_FORMATS_FROM_BINDIR
#error "RAKUNE_FORMATS_FROM_BINDIR: the module's folder relative to the installed executable's"
#endif

namespace {

constexpr char kModuleName[] = "rakune-formats.so";

std::atomic<const PictureFormats*> handedIn { nullptr };
std::once_flag loadOnce;
const PictureFormats* loaded = nullptr;
QString loadError;

// The folder the running executable is in, from the kernel rather than from argv[0].
QByteArray ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || std::size_t(n) >= sizeof path)
        return {};
    const QByteArray program(path, qsizetype(n));
    return program.left(program.lastIndexOf('/'));
}

void Load()
{
    const QByteArray folder = ProgramFolder();
    if (folder.isEmpty()) {
        loadError = QStringLiteral("cannot load the picture formats (%1: cannot tell where the "
                                   "program is)")
                        .arg(QuotedName(QStringLiteral("/proc/self/exe")));
        return;
    }
    const QByteArray beside = folder + '/' + kModuleName;
    // The folder comes from the kernel with every link resolved, so its ".." is what the name
    // says and the path may be cleaned as text.
    const QByteArray installed = EncodeFileName(QDir::cleanPath(
        DecodeFileName(folder + '/' + RAKUNE_FORMATS_FROM_BINDIR + '/' + kModuleName)));
    const QByteArray path = ::access(beside.constData(), F_OK) == 0 ? beside : installed;
    auto fail = [&path](const QString& why) {
        const QString name = DecodeFileName(path);
        loadError
            = QStringLiteral("cannot load the picture formats (%1)")
                  .arg(QuotedName(name)
                      + (why.startsWith(name) ? why.mid(name.size()) : QStringLiteral(": ") + why));
    };
    // Kept loaded for the rest of the process: Qt's plugins and handlers live in it.
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fail(QString::fromLocal8Bit(::dlerror()));
        return;
    }
    using Entry = const PictureFormats* (*)(int);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, RAKUNE_PICTURE_FORMATS_ENTRY));
    if (!entry) {
        fail(QString::fromLocal8Bit(::dlerror()));
        return;
    }
    const PictureFormats* formats = entry(kPictureFormatsVersion);
    if (!formats || formats->version != kPictureFormatsVersion) {
        fail(QStringLiteral("a module of another build of the program"));
        return;
    }
    formats->prepare();
    loaded = formats;
}

} // namespace

const PictureFormats* LoadedPictureFormats()
{
    if (const PictureFormats* formats = handedIn.load(std::memory_order_acquire))
        return formats;
    std::call_once(loadOnce, Load);
    return loaded;
}

QString PictureFormatsError()
{
    if (handedIn.load(std::memory_order_acquire))
        return {};
    std::call_once(loadOnce, Load);
    return loadError;
}

void UsePictureFormats(const PictureFormats& formats)
{
    formats.prepare();
    handedIn.store(&formats, std::memory_order_release);
}
