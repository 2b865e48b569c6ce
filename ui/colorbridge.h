#pragma once

#include "core/colorvalue.h"

#include <QColor>
#include <QRgb>

// The one bridge between the engine's colours (0x00BBGGRR) and Qt's.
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
