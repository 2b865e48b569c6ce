// SPDX-License-Identifier: MIT
#include "tests/support/bitfieldfixtures.h"

#include <QFile>
#include <QList>

namespace bitfields {

namespace {

// An n-bit value as 8 bits, bit by bit: bit i from the top of the result is bit (i mod n) from
// the top of the value.
int RepeatFromTop(int value, int bits)
{
    int out = 0;
    for (int i = 0; i < 8; ++i) {
        const int from = bits - 1 - i % bits;
        out = out << 1 | (value >> from & 1);
    }
    return out;
}

int Expect(int sample16, int bits)
{
    if (bits == 0)
        return 255;
    if (bits >= 8)
        return sample16 >> 8;
    return RepeatFromTop(sample16 >> (16 - bits), bits);
}

} // namespace

QList<Fixture> All()
{
    return {
        { QStringLiteral("rgb555-bottomup"), { 5, 5, 5, 0 } },
        { QStringLiteral("rgb555-topdown"), { 5, 5, 5, 0 } },
        { QStringLiteral("bitfields555"), { 5, 5, 5, 0 } },
        { QStringLiteral("bitfields565-bottomup"), { 5, 6, 5, 0 } },
        { QStringLiteral("bitfields565-topdown"), { 5, 6, 5, 0 } },
        { QStringLiteral("bitfields-7-3-1"), { 7, 3, 1, 0 } },
        { QStringLiteral("v4-bitfields4444"), { 4, 4, 4, 4 } },
        { QStringLiteral("v5-bitfields565-topdown"), { 5, 6, 5, 0 } },
        { QStringLiteral("v4-bitfields101010-opaque"), { 10, 10, 10, 0 } },
        { QStringLiteral("v5-bitfields101010"), { 10, 10, 10, 2 } },
    };
}

Fixture Named(const QString& name)
{
    for (const Fixture& f : All())
        if (f.name == name)
            return f;
    return {};
}

QString BmpPath(const Fixture& fixture)
{
    return QStringLiteral(RAKUNE_BITFIELD_FIXTURES "/%1.bmp").arg(fixture.name);
}

QImage Expected(const Fixture& fixture)
{
    QFile file(QStringLiteral(RAKUNE_BITFIELD_FIXTURES "/%1.pam").arg(fixture.name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "P7", then WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE lines up to ENDHDR.
    int width = 0, height = 0, depth = 0, maxval = 0;
    if (file.readLine().trimmed() != "P7")
        return {};
    for (QByteArray line; (line = file.readLine().trimmed()) != "ENDHDR";) {
        const QList<QByteArray> words = line.split(' ');
        if (line.isEmpty() || words.size() != 2)
            return {};
        const int value = words[1].toInt();
        if (words[0] == "WIDTH")
            width = value;
        else if (words[0] == "HEIGHT")
            height = value;
        else if (words[0] == "DEPTH")
            depth = value;
        else if (words[0] == "MAXVAL")
            maxval = value;
    }
    const QByteArray samples = file.readAll();
    const int channels = fixture.alpha() ? 4 : 3;
    if (maxval != 65535 || depth != channels
        || samples.size() != qsizetype(width) * height * depth * 2)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* s = reinterpret_cast<const uchar*>(samples.constData());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int c[4] = { 0, 0, 0, 0 };
            for (int i = 0; i < channels; ++i, s += 2)
                c[i] = Expect(s[0] << 8 | s[1], fixture.bits[i]);
            image.setPixel(x, y, qRgba(c[0], c[1], c[2], fixture.alpha() ? c[3] : 255));
        }
    return image;
}

} // namespace bitfields
