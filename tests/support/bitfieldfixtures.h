// SPDX-License-Identifier: MIT
#pragma once

// The bit-field BMPs of tests/bitfieldbitmaps (16-bit 5-5-5 and 5-6-5, other mask widths, V4/V5
// headers), and the pixels each must decode to: ImageMagick's decode of the file (the PAM beside
// it, made by make-fixtures.py there) widened by the rule the program follows. ImageMagick's own
// 8-bit values agree with that rule for 5 and 6 bits only (it shifts 1-, 4- and 7-bit channels
// and rounds wider ones otherwise), so the expected value of an n-bit channel is the top n bits
// of its 16-bit sample, repeated from the top to fill 8 bits (the top 8 of them for n above 8).

#include <QImage>
#include <QList>
#include <QString>

namespace bitfields {

struct Fixture
{
    QString name; // without ".bmp"
    int bits[4]; // the widths of red, green, blue and alpha (0: no alpha, opaque)
    bool alpha() const { return bits[3] > 0; }
};

// Every fixture, in a fixed order.
QList<Fixture> All();
// The fixture of that name (a fixture without a name, whose pixels cannot be read, if none).
Fixture Named(const QString& name);
// The fixture's BMP.
QString BmpPath(const Fixture& fixture);
// Its expected pixels as ARGB32 (not premultiplied); a null image when the PAM cannot be read.
QImage Expected(const Fixture& fixture);

} // namespace bitfields
