// SPDX-License-Identifier: MIT
// The colour parser of rakune-cli held to Qt's own: every name QColor knows, in the spellings Qt
// takes, every hex form with every channel value, and the text Qt refuses.

#include "cli/colornames.h"

#include <QColor>
#include <QSet>
#include <QTest>
#include <optional>

namespace {

// What QColor reads, as the command line takes it: opaque colours only.
std::optional<ColorValue> QtReads(const QString& text)
{
    const QColor c = QColor::fromString(text);
    if (!c.isValid() || c.alpha() != 255)
        return std::nullopt;
    return MakeColor(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

QString Shown(std::optional<ColorValue> c)
{
    return c ? QStringLiteral("0x%1").arg(*c, 6, 16, QLatin1Char('0')) : QStringLiteral("refused");
}

// Every other letter in upper case.
QString Mixed(const QString& name)
{
    QString s = name;
    for (qsizetype i = 0; i < s.size(); i += 2)
        s[i] = s[i].toUpper();
    return s;
}

// Spaces and tabs around and between the letters.
QString Spaced(const QString& name)
{
    QString s = QStringLiteral(" \t");
    for (const QChar c : name)
        s += c + QLatin1Char(' ');
    return s + QLatin1Char('\t');
}

QString HexDigits(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

} // namespace

class TestColorNames : public QObject
{
    Q_OBJECT

private slots:
    void everyQtName_data()
    {
        QTest::addColumn<QString>("text");
        const QStringList names = QColor::colorNames();
        QVERIFY(names.contains(QStringLiteral("transparent")));
        for (const QString& name : names) {
            QTest::addRow("%s", qPrintable(name)) << name;
            QTest::addRow("%s in upper case", qPrintable(name)) << name.toUpper();
            QTest::addRow("%s in mixed case", qPrintable(name)) << Mixed(name);
            QTest::addRow("%s spaced", qPrintable(name)) << Spaced(Mixed(name));
        }
    }

    void everyQtName()
    {
        QFETCH(QString, text);
        QCOMPARE(Shown(ColorFromString(text)), Shown(QtReads(text)));
    }

    // No name of our own that Qt does not have, and every one of Qt's opaque names.
    void sameNamesAsQt()
    {
        QSet<QString> ours;
        for (const NamedColor& c : SvgColorNames())
            ours.insert(QString::fromLatin1(c.name.data(), qsizetype(c.name.size())));
        QSet<QString> qts;
        for (const QString& name : QColor::colorNames())
            if (QtReads(name))
                qts.insert(name);
        QCOMPARE(ours.size(), qsizetype(SvgColorNames().size()));
        QCOMPARE(ours, qts);
    }

    // The text around the names and hex forms, where Qt's rules are easy to get wrong.
    void spellings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        const QString hira(QChar(0x3042));
        const auto row = [](const char* what, const QString& text, bool taken) {
            QTest::addRow("%s", what) << text << taken;
        };
        row("empty", QString(), false);
        row("a space", QStringLiteral(" "), false);
        row("a tab inside", QStringLiteral("r\ted"), true);
        row("a newline inside", QStringLiteral("r\ned"), false);
        row("a carriage return after", QStringLiteral("red\r"), false);
        row("a vertical tab inside", QStringLiteral("r\ved"), false);
        row("a no-break space inside", QStringLiteral("r") + QChar(0xA0) + QStringLiteral("ed"),
            false);
        row("255 characters with the spaces", QString(252, QLatin1Char(' ')) + "red", true);
        row("256 characters with the spaces", QString(253, QLatin1Char(' ')) + "red", false);
        row("a non-Latin-1 letter after", QStringLiteral("red") + hira + QStringLiteral("xx"),
            true);
        row("a non-Latin-1 letter inside", QStringLiteral("r") + hira + QStringLiteral("ed"),
            false);
        row("a non-Latin-1 letter after, too long",
            QStringLiteral("red") + hira + QString(252, QLatin1Char('x')), false);
        row("a NUL after", QStringLiteral("red") + QChar(0) + QStringLiteral("xx"), true);
        row("a NUL inside", QStringLiteral("r") + QChar(0) + QStringLiteral("ed"), false);
        row("Kelvin sign for k", QStringLiteral("blac") + QChar(0x212A), false);
        row("dotted capital I", QStringLiteral("wh") + QChar(0x130) + QStringLiteral("te"), false);
        row("U+0172, r in its low byte", QString(QChar(0x172)) + QStringLiteral("ed"), false);
        row("a Latin-1 letter after", QStringLiteral("RED") + QChar(0xC0), false);
        row("transparent", QStringLiteral("transparent"), false);
        row("transparent in upper case", QStringLiteral("TRANSPARENT"), false);
        row("a dot after", QStringLiteral("red."), false);
        row("hash and a name", QStringLiteral("#red"), false);
        row("a Qt::GlobalColor name", QStringLiteral("darkYellow"), false);
        row("#rgb", QStringLiteral("#FfF"), true);
        row("#rgb with a space before", QStringLiteral(" #fff"), false);
        row("#rgb with a space after", QStringLiteral("#fff "), false);
        row("# alone", QStringLiteral("#"), false);
        row("4 digits", QStringLiteral("#ffff"), false);
        row("5 digits", QStringLiteral("#12345"), false);
        row("#rrggbb", QStringLiteral("#12aBcD"), true);
        row("7 digits", QStringLiteral("#1234567"), false);
        row("#ffrrggbb", QStringLiteral("#ff123456"), true);
        row("#FFrrggbb", QStringLiteral("#FF123456"), true);
        row("#ferrggbb", QStringLiteral("#fe123456"), false);
        row("#00rrggbb", QStringLiteral("#00123456"), false);
        row("#ffrrggbb, bad digit", QStringLiteral("#ff12345g"), false);
        row("#rrrgggbbb", QStringLiteral("#123456789"), true);
        row("#rrrgggbbb, bad digit", QStringLiteral("#12345678x"), false);
        row("10 digits", QStringLiteral("#1234567890"), false);
        row("11 digits", QStringLiteral("#12345678901"), false);
        row("#rrrrggggbbbb", QStringLiteral("#123456789aBc"), true);
        row("#rrrrggggbbbb, bad digit", QStringLiteral("#-23456789abc"), false);
        row("13 digits", QStringLiteral("#123456789abcd"), false);
        row("a plus sign", QStringLiteral("#+12"), false);
        row("0x", QStringLiteral("#0x1"), false);
        row("a full-width digit", QStringLiteral("#") + QChar(0xFF11) + QStringLiteral("23"),
            false);
        row("U+0131 for 1", QStringLiteral("#") + QChar(0x131) + QStringLiteral("23"), false);
    }

    void spellings()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        const std::optional<ColorValue> qt = QtReads(text);
        QCOMPARE(qt.has_value(), taken); // what this row is about is still Qt's rule
        QCOMPARE(Shown(ColorFromString(text)), Shown(qt));
    }

    // Each channel on its own, with every value its digits can hold, in each position.
    void everyHexValue_data()
    {
        QTest::addColumn<int>("digits"); // a channel
        QTest::addColumn<QString>("prefix"); // before the three channels
        QTest::addRow("#rgb") << 1 << QString();
        QTest::addRow("#rrggbb") << 2 << QString();
        QTest::addRow("#ffrrggbb") << 2 << QStringLiteral("ff");
        QTest::addRow("#rrrgggbbb") << 3 << QString();
        QTest::addRow("#rrrrggggbbbb") << 4 << QString();
    }

    void everyHexValue()
    {
        QFETCH(int, digits);
        QFETCH(QString, prefix);
        const int values = 1 << (4 * digits);
        for (int channel = 0; channel < 3; ++channel) {
            for (int v = 0; v < values; ++v) {
                // The other two channels at values of their own, so that a swap shows.
                QString text = QLatin1Char('#') + prefix;
                for (int c = 0; c < 3; ++c)
                    text += HexDigits(c == channel ? v : (values - 1) / (c + 2), digits);
                if (v % 3 == 0)
                    text = text.toUpper();
                const auto ours = ColorFromString(text);
                const auto qt = QtReads(text);
                QVERIFY2(ours == qt,
                    qPrintable(text + QStringLiteral(": ") + Shown(ours) + QStringLiteral(", Qt ")
                        + Shown(qt)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestColorNames)
#include "tst_colornames.moc"
