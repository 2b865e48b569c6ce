// SPDX-License-Identifier: MIT
// rakune-cli's SVG output end to end: the path's region against the BMP the same options write
// (its pixels that are not background), read back from the path text by the even-odd rule at the
// pixel centres and filled by rsvg-convert; how the format is chosen, and what is refused.

#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

namespace {

using Result = testfiles::ProgramResult;

constexpr QRgb kShapeColor = qRgb(0x10, 0x20, 0x40); // '#'
constexpr QRgb kGreenColor = qRgb(0, 200, 0); // 'g'

// '.' white, '#' and 'g' shapes, '_' fully transparent (hiding red).
QImage Picture(const QStringList& rows)
{
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QChar c = rows[y][x];
            image.setPixel(x, y,
                c == QLatin1Char('#')       ? kShapeColor
                    : c == QLatin1Char('g') ? kGreenColor
                    : c == QLatin1Char('_') ? qRgba(255, 0, 0, 0)
                                            : qRgb(255, 255, 255));
        }
    return image;
}

// Shapes at the border, a hole, a corner touch, two colours; pixel (0, 0) is the background.
const QStringList kOpaque = { ".##........", "##...###...", "....#.#.g..", "....###..g.",
    "...........", "..g........", "...g......#" };
const QStringList kSprite = { "_____", "_##__", "_#_#_", "__##_", "_____" };

QString Text(const QImage& mask)
{
    QString text;
    for (int y = 0; y < mask.height(); ++y) {
        text += QLatin1Char('\n');
        for (int x = 0; x < mask.width(); ++x)
            text += qAlpha(mask.pixel(x, y)) ? QLatin1Char('#') : QLatin1Char('.');
    }
    return text;
}

// The pixels of a written BMP that are not white: the shapes and their outline.
QImage NotWhite(const QImage& written)
{
    QImage mask(written.size(), QImage::Format_ARGB32);
    for (int y = 0; y < written.height(); ++y)
        for (int x = 0; x < written.width(); ++x)
            mask.setPixel(x, y, written.pixel(x, y) == qRgb(255, 255, 255) ? 0 : 0xFF000000u);
    return mask;
}

struct Vec
{
    double x;
    double y;
};

// The sub-paths of the path's d attribute (M, H, V, L and Z with absolute coordinates, as the
// writer uses them); empty when the text holds anything else.
std::vector<std::vector<Vec>> SubPaths(const QByteArray& svg)
{
    const QRegularExpressionMatch d
        = QRegularExpression(QStringLiteral(" d=\"([^\"]*)\"")).match(QString::fromLatin1(svg));
    std::vector<std::vector<Vec>> paths;
    if (!d.hasMatch())
        return paths;
    static const QRegularExpression token(QStringLiteral("[MHVLZ]|[0-9]+(\\.5)?|\\s+|."));
    QStringList tokens;
    for (const QRegularExpressionMatch& m : token.globalMatch(d.captured(1)))
        if (!m.captured().trimmed().isEmpty())
            tokens.append(m.captured());
    QChar command;
    Vec at { 0, 0 };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        if (t.size() == 1 && QStringLiteral("MHVLZ").contains(t)) {
            command = t[0];
            if (command == QLatin1Char('Z'))
                continue;
            if (command == QLatin1Char('M'))
                paths.emplace_back();
            continue;
        }
        bool ok = false;
        const double value = t.toDouble(&ok);
        if (!ok || paths.empty())
            return {};
        if (command == QLatin1Char('H'))
            at.x = value;
        else if (command == QLatin1Char('V'))
            at.y = value;
        else {
            if (++i == tokens.size())
                return {};
            at = { value, tokens[i].toDouble(&ok) };
            if (!ok)
                return {};
        }
        paths.back().push_back(at);
    }
    return paths;
}

// The pixels whose centres the sub-paths enclose by the even-odd rule.
QImage EvenOdd(const std::vector<std::vector<Vec>>& paths, QSize size)
{
    QImage mask(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const Vec q { x + 0.5, y + 0.5 };
            bool inside = false;
            for (const std::vector<Vec>& p : paths)
                for (std::size_t i = 0; i < p.size(); ++i) {
                    const Vec a = p[i];
                    const Vec b = p[(i + 1) % p.size()];
                    if ((a.y <= q.y) != (b.y <= q.y)
                        && a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y) > q.x)
                        inside = !inside;
                }
            mask.setPixel(x, y, inside ? 0xFF000000u : 0);
        }
    return mask;
}

} // namespace

class TestCliSvg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(Picture(kOpaque).save(path(QStringLiteral("opaque.png"))));
        QVERIFY(Picture(kSprite).save(path(QStringLiteral("sprite.png"))));
        // A plain 24-bit BMP, which the quick reader takes.
        QVERIFY(Picture(kOpaque)
                    .convertToFormat(QImage::Format_RGB888)
                    .save(path(QStringLiteral("opaque.bmp"))));
    }

    // The path encloses the shapes and their outline by every option that decides them: the
    // pixels the same options paint in a BMP that are not background. --outline-only and
    // --smooth change nothing at the pixel centres.
    void regionFollowsTheOptions_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("options"); // for both outputs
        QTest::addColumn<QStringList>("svgOptions"); // for the SVG alone
        const QStringList none;
        QTest::addRow("corners removed") << "opaque.png" << none << none;
        QTest::addRow("from a plain BMP") << "opaque.bmp" << none << none;
        QTest::addRow("from a plain BMP, thickness 2, grown")
            << "opaque.bmp" << QStringList { "--thickness", "2", "--grow" } << none;
        QTest::addRow("corners kept") << "opaque.png" << QStringList { "--keep-corners" } << none;
        QTest::addRow("thickness 2 at the border")
            << "opaque.png" << QStringList { "--thickness", "2" } << none;
        QTest::addRow("thickness 2, grown")
            << "opaque.png" << QStringList { "--thickness", "2", "--grow" } << none;
        QTest::addRow("inside: the shapes") << "opaque.png" << QStringList { "--inside" } << none;
        QTest::addRow("outline only: the same region")
            << "opaque.png" << none << QStringList { "--outline-only" };
        QTest::addRow("alpha, grown")
            << "sprite.png" << QStringList { "--alpha", "--grow", "--thickness", "1" } << none;
        QTest::addRow("smooth") << "opaque.png" << none << QStringList { "--smooth" };
        QTest::addRow("smooth, thickness 3, grown")
            << "opaque.png" << QStringList { "--thickness", "3", "--grow" }
            << QStringList { "--smooth" };
    }
    void regionFollowsTheOptions()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, options);
        QFETCH(QStringList, svgOptions);
        const Result bmp
            = testfiles::RunRakuneCli(options + QStringList { "-o", path("ref.bmp"), path(input) });
        QVERIFY2(bmp.exitCode == 0, qPrintable(bmp.err));
        const QImage expected = NotWhite(QImage(path("ref.bmp")));
        const Result svg = testfiles::RunRakuneCli(
            options + svgOptions + QStringList { "--svg", "-o", path("out.svg"), path(input) });
        QVERIFY2(svg.exitCode == 0, qPrintable(svg.err));
        const QByteArray text = testfiles::ReadAll(path("out.svg"));
        const QString box = QStringLiteral("width=\"%1px\" height=\"%2px\" viewBox=\"0 0 %1 %2\"")
                                .arg(expected.width())
                                .arg(expected.height());
        QVERIFY2(text.contains(box.toLatin1()), text.constData());
        const auto paths = SubPaths(text);
        QVERIFY2(!paths.empty(), text.constData());
        QCOMPARE(Text(EvenOdd(paths, expected.size())), Text(expected));
        const bool smooth = svgOptions.contains(QStringLiteral("--smooth"));
        QCOMPARE(QRegularExpression(QStringLiteral(" d=\"[^\"]*L")).match(text).hasMatch(), smooth);
        if (smooth)
            return; // rsvg-convert covers pixels by area, which a smoothed corner halves

        const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
        if (rsvg.isEmpty())
            QSKIP("needs rsvg-convert (Debian's librsvg2-bin, in the test packages)");
        QProcess convert;
        convert.start(rsvg, { QStringLiteral("-o"), path("filled.png"), path("out.svg") });
        QVERIFY(convert.waitForFinished());
        QVERIFY2(convert.exitCode() == 0, convert.readAllStandardError().constData());
        const QImage filled(path("filled.png"));
        QCOMPARE(filled.size(), expected.size());
        QImage coverage(filled.size(), QImage::Format_ARGB32);
        for (int y = 0; y < filled.height(); ++y)
            for (int x = 0; x < filled.width(); ++x)
                coverage.setPixel(x, y, qAlpha(filled.pixel(x, y)) >= 128 ? 0xFF000000u : 0);
        QCOMPARE(Text(coverage), Text(expected));
    }

    // SVG is chosen by --svg, --format svg or the name, for one file and for the default names;
    // --smooth without it, and --svg against another format, are usage errors that write
    // nothing.
    void formatChoice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("written"); // empty: a usage error
        QTest::addColumn<QString>("message");
        QTest::addRow("--svg") << QStringList { "--svg", "-o", "cut" } << "cut"
                               << "";
        QTest::addRow("--format svg") << QStringList { "--format", "svg", "-o", "cut" } << "cut"
                                      << "";
        QTest::addRow("by the name") << QStringList { "-o", "cut.SVG" } << "cut.SVG"
                                     << "";
        QTest::addRow("default name") << QStringList { "--svg" } << "opaque-outline.svg"
                                      << "";
        QTest::addRow("into a folder") << QStringList { "--svg", "-o", "." } << "opaque-outline.svg"
                                       << "";
        QTest::addRow("smooth alone") << QStringList { "--smooth" } << ""
                                      << "--smooth simplifies an SVG path";
        QTest::addRow("smooth into PNG") << QStringList { "--smooth", "-o", "x.png" } << ""
                                         << "--smooth simplifies an SVG path";
        QTest::addRow("svg and --format png")
            << QStringList { "--svg", "--format", "png" } << ""
            << "--svg writes SVG; it does not go with --format png";
        QTest::addRow("svg into a PNG name") << QStringList { "--svg", "-o", "x.png" } << ""
                                             << "--svg does not match the output name";
    }
    void formatChoice()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, written);
        QFETCH(QString, message);
        QTemporaryDir work;
        QVERIFY(QFile::copy(path("opaque.png"), work.filePath("opaque.png")));
        const Result r = testfiles::RunRakuneCli(
            QStringList { "-v" } + args + QStringList { "opaque.png" }, work.path());
        if (written.isEmpty()) {
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList { "opaque.png" });
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QLatin1String("route traced, format svg")), qPrintable(r.err));
        const QByteArray text = testfiles::ReadAll(work.filePath(written));
        QVERIFY2(text.startsWith("<?xml") && text.endsWith("</svg>\n"), text.constData());
    }

    // -o - writes the same path to standard output as into a file.
    void standardOutput()
    {
        const Result r = testfiles::RunRakuneCli({ "--svg", "-o", "-", path("opaque.png") });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.outBytes.startsWith("<?xml"));
        const Result file
            = testfiles::RunRakuneCli({ "--svg", "-o", path("file.svg"), path("opaque.png") });
        QVERIFY2(file.exitCode == 0, qPrintable(file.err));
        QCOMPARE(r.outBytes, testfiles::ReadAll(path("file.svg")));
    }

private:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
};

QTEST_GUILESS_MAIN(TestCliSvg)
#include "tst_cli_svg.moc"
