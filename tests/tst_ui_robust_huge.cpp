// SPDX-License-Identifier: MIT
// A 100-megapixel picture (12000 × 8400) through the desktop program's load, start and save
// commands, with the program's own event budget. The picture is a small run-length bitmap made
// on the spot: white with one black rectangle, so the expected outline is known exactly.

#include "tests/support/badpictures.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

using Kind = ScriptedDialogs::Kind;

namespace {

// A multiple of four, so a 24-bit row of 3 × 12000 bytes needs no padding; the saved-size check
// depends on that.
constexpr int kWidth = 12000;
constexpr int kHeight = 8400;
// QRect's bottom() is inclusive: rows 2000 to 5999 and columns 3000 to 8999 are black.
const QRect kShape(3000, 2000, 6000, 4000);

// 0xAARRGGBB as a ColorValue 0x00BBGGRR.
ColorValue FromRgb(QRgb p) { return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16; }

// Runs of one palette index, at most 255 pixels each.
void Runs(QByteArray& out, int count, char index)
{
    // A count of 3000 becomes eleven runs of 255 and one of 195. Zero writes nothing, which
    // matters because a zero count byte is an escape in RLE8.
    while (count > 0) {
        const int n = std::min(count, 255);
        out.append(char(n));
        out.append(index);
        count -= n;
    }
}

// RLE8, palette 0 white, 1 black; rows are stored bottom-up.
QByteArray HugePicture()
{
    QByteArray stream;
    for (int stored = 0; stored < kHeight; ++stored) {
        // The first stored row is picture row 8399, the last is row 0.
        const int y = kHeight - 1 - stored;
        if (y >= kShape.top() && y <= kShape.bottom()) {
            Runs(stream, kShape.left(), 0);
            Runs(stream, kShape.width(), 1);
            Runs(stream, kWidth - kShape.left() - kShape.width(), 0);
        } else {
            Runs(stream, kWidth, 0);
        }
        stream.append(char(0));
        stream.append(char(0)); // end of line
    }
    stream.append(char(0));
    stream.append(char(1)); // end of bitmap
    return badpic::Bmp(kWidth, kHeight, 8, 1, badpic::Palette({ 0xFFFFFF, 0x000000 }), stream);
}

} // namespace

// One picture goes from the file into the shared state, through the run and out to a second file,
// and each stage is checked before the next one uses its result.
class UiRobustHuge : public QObject
{
    Q_OBJECT

private slots:
    void hundredMegapixels_data()
    {
        QTest::addColumn<bool>("corners");
        QTest::addRow("12000 × 8400, corner removal on") << true;
    }

    void hundredMegapixels()
    {
        QFETCH(bool, corners);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("huge.bmp"));
        {
            // The block closes the file, and so flushes it, before the program opens it by name.
            QFile f(source);
            const QByteArray bytes = HugePicture();
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        // Declared before the form, so the state and the dialogs outlive it on every return,
        // including a failed check.
        WorkingState state;
        ScriptedDialogs dialogs;
        std::unique_ptr<FrmMain> frm = modRakune::Main(state);
        frm->cmnDlg.setBackend(&dialogs);
        QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
        frm->chkKadotori->setChecked(corners);

        // The answer has to be queued before the click, because the click runs the whole command
        // before it returns.
        dialogs.choose(Kind::Open, source);
        frm->cmdLoad->click();
        QVERIFY2(frm->cmdRakune->isEnabled(), "the load failed");
        QCOMPARE(frm->frmPreview()->box().surface().width(), kWidth);
        QCOMPARE(state.BackgroundColor, kWhite);
        // Red in 0x00BBGGRR order, unlike both picture colours, so counting this value later finds
        // outline pixels alone.
        state.EdgeColor = 0x000000FF;

        frm->cmdRakune->click();
        QVERIFY2(frm->cmdSave->isEnabled(), "the run failed");
        QCOMPARE(state.ImageWidth, kWidth);
        QCOMPARE(state.ImageHeight, kHeight);
        QCOMPARE(frm->frmRakune()->windowTitle(), QStringLiteral("処理後画像"));
        // The ring around the rectangle, without (or with) its four diagonal corners.
        qint64 edges = 0;
        const ColorValue* p = state.PixelBuffer.data();
        for (std::size_t i = 0; i < state.PixelBuffer.pixelCount(); ++i)
            edges += p[i] == state.EdgeColor;
        // 2 × 6000 + 2 × 4000 = 20000 pixels with the corners removed, 20004 with them kept.
        QCOMPARE(edges, qint64(2 * kShape.width() + 2 * kShape.height() + (corners ? 0 : 4)));
        // (3000, 1999) touches the rectangle's top side, while (2999, 1999) meets it only
        // diagonally and so depends on the corner setting.
        QCOMPARE(state.PixelBuffer.pixel(kShape.left(), kShape.top() - 1), state.EdgeColor);
        QCOMPARE(state.PixelBuffer.pixel(kShape.left() - 1, kShape.top() - 1),
            corners ? kWhite : state.EdgeColor);

        const QString saved = dir.filePath(QStringLiteral("huge-out.bmp"));
        dialogs.choose(Kind::Save, saved);
        frm->cmdSave->click();
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));
        // 54 bytes of headers plus 8400 rows of 36000 bytes: 302,400,054.
        QCOMPARE(QFileInfo(saved).size(), 54 + qint64(kHeight) * (3 * kWidth));
        QFile::remove(source);

        // Qt's reader agrees with the buffer, row by row.
        QImageReader::setAllocationLimit(0);
        QImageReader reader(saved);
        const QImage back = reader.read();
        QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
        // RGB32 gives one QRgb per pixel, which the cast of each scan line below relies on;
        // FromRgb drops the alpha byte.
        const QImage rgb = back.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(rgb.size(), QSize(kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            const ColorValue* row = state.PixelBuffer.row(y);
            for (int x = 0; x < kWidth; ++x)
                if (FromRgb(line[x]) != row[x])
                    QFAIL(qPrintable(QStringLiteral("saved pixel (%1, %2) differs").arg(x).arg(y)));
        }
        QString why;
        QVERIFY2(dialogs.finished(&why), qPrintable(why));
        qInfo("hundredMegapixels | %s | loads, runs, saves a %d-byte file matching the result",
            QTest::currentDataTag(), int(QFileInfo(saved).size()));
    }
};

RAKUNE_UI_TEST_MAIN(UiRobustHuge)
#include "tst_ui_robust_huge.moc"
