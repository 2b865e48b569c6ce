// Every crafted bad picture either fails to decode or gives a well-defined picture: the same
// pixels on every decode, whatever the memory held before (no uninitialised pixels).

#include "decode/picturedecoder.h"
#include "tests/support/badpictures.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(badpic::Outcome)

using namespace testfiles;

class TestBadPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QList<badpic::Case> cases_ = badpic::AllCases();

private slots:
    void initTestCase() { QVERIFY(badpic::WriteAll(dir_.path(), cases_)); }

    void decode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<badpic::Outcome>("outcome");
        for (const auto& c : cases_)
            QTest::addRow("%s", qPrintable(c.what)) << dir_.filePath(c.name) << c.outcome;
        QTest::addRow("file removed before the decode")
            << dir_.filePath(QStringLiteral("removed.bmp")) << badpic::Outcome::Fails;
    }

    void decode()
    {
        QFETCH(QString, file);
        QFETCH(badpic::Outcome, outcome);
        const PictureSurface before(3, 2, 0x00123456);
        PictureSurface first = before;
        QString error;
        DirtyHeap(0xA5);
        const bool ok = DecodePicture(file, kWhite, first, &error);
        if (outcome == badpic::Outcome::Fails) {
            QVERIFY2(!ok, "decoded a file that should fail");
            QVERIFY(!error.isEmpty());
            QCOMPARE(Pixels(first), Pixels(before)); // the old picture stays
            QCOMPARE(first.width(), 3);
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QVERIFY(first.width() > 0 && first.height() > 0);
        for (int fill : { 0x00, 0x5A, 0xFF }) {
            PictureSurface again;
            DirtyHeap(static_cast<unsigned char>(fill));
            QVERIFY(DecodePicture(file, kWhite, again));
            QCOMPARE(again.width(), first.width());
            QCOMPARE(again.height(), first.height());
            QCOMPARE(Pixels(again), Pixels(first));
        }
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                QCOMPARE(first.getPixel(x, y) >> 24, 0u); // a ColorValue, nothing in the top byte
    }
};

QTEST_GUILESS_MAIN(TestBadPictures)
#include "tst_badpictures.moc"
