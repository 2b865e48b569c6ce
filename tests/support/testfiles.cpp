#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>
#include <vector>

namespace testfiles {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void DirtyHeap(unsigned char value)
{
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    for (std::size_t size = 16; size <= 256 * 1024; size *= 2)
        for (int i = 0; i < 8; ++i) {
            blocks.emplace_back(new unsigned char[size]);
            std::memset(blocks.back().get(), value, size);
        }
}

QByteArray Pixels(const PictureSurface& s)
{
    return QByteArray(
        reinterpret_cast<const char*>(s.data()), qsizetype(s.bytesPerLine()) * s.height());
}

QByteArray Pixels(const PixelGrid& g)
{
    return QByteArray(
        reinterpret_cast<const char*>(g.data()), qsizetype(g.size() * sizeof(ColorValue)));
}

} // namespace testfiles
