// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/picturesurface.h"

#include <QColor>
#include <QImage>
#include <QRgb>

// The one bridge between the engine's colours (0x00BBGGRR) and pictures and Qt's.
inline QColor ToQColor(ColorValue c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline QRgb ToQRgb(ColorValue c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }
inline ColorValue FromQColor(const QColor& c)
{
    return MakeColor(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}
inline ColorValue FromQRgb(QRgb c)
{
    return MakeColor(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
}

// The surface's pixels as a QImage over the same memory, without a copy (R, G, B, 0 per pixel is
// Format_RGBX8888). Valid while the surface keeps its size.
inline QImage ImageView(const PictureSurface& surface)
{
    return QImage(reinterpret_cast<const uchar*>(surface.data()), surface.width(), surface.height(),
        qsizetype(surface.bytesPerLine()), QImage::Format_RGBX8888);
}
