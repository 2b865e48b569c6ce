// SPDX-License-Identifier: MIT
// What the fuzzer found (fuzz/found/) and the kinds of file it starts from (fuzz/seedpictures.h),
// each through the fuzz target's decode path (fuzz/decodepath.h) in a process of its own: every
// file ends in a clear failure or a picture, never a crash, a memory fault (in the sanitizer
// build) or a broken rule of that path. fuzz/found/findings.txt says what each finding is; one
// still open there is expected to fault (and reported when it no longer does, to be marked
// fixed), every other file must decode cleanly.

#include "fuzz/seedpictures.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kFindingsList = QStringLiteral("findings.txt");

// fuzz/found/findings.txt: "NAME STATE DESCRIPTION" a line, '#' a comment. STATE "open": it still
// faults in this replay; "fuzzer": it faults only in the fuzz build (an out-of-memory report, a
// check that only clang's sanitizers make) and decodes cleanly here; "fixed".
QMap<QString, QString> OpenFindings(const QDir& found)
{
    QMap<QString, QString> open;
    QFile list(found.filePath(kFindingsList));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return open;
    const QRegularExpression line(QStringLiteral("^(\\S+)\\s+(open|fuzzer|fixed)\\s+(.*)$"));
    while (!list.atEnd()) {
        const QString text = QString::fromUtf8(list.readLine()).trimmed();
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(2) == QLatin1String("open"))
            open.insert(m.captured(1), m.captured(3));
    }
    return open;
}

} // namespace

class TestFuzzFindings : public QObject
{
    Q_OBJECT

    QTemporaryDir seeds_;
    QDir found_ { QStringLiteral(RAKUNE_FUZZ_FOUND) };

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("openFault");
        const QMap<QString, QString> open = OpenFindings(found_);
        for (const QString& name : found_.entryList(QDir::Files, QDir::Name))
            if (name != kFindingsList && !name.endsWith(QLatin1String(".md")))
                QTest::addRow("found/%s", qPrintable(name))
                    << found_.filePath(name) << open.value(name);
        QVERIFY(seeds_.isValid());
        for (const SeedPicture& seed : SeedPictures()) {
            QFile file(seeds_.filePath(seed.name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(seed.bytes) == seed.bytes.size());
            QTest::addRow("seed/%s", qPrintable(seed.name)) << file.fileName() << QString();
        }
    }

    void replay()
    {
        QFETCH(QString, file);
        QFETCH(QString, openFault);
        QProcess replay;
        // A replay that faults leaves its scratch folder behind: in this test's own folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RAKUNE_FUZZ_SCRATCH"), seeds_.path());
        replay.setProcessEnvironment(env);
        replay.start(QStringLiteral(RAKUNE_FUZZ_REPLAY), { file });
        QVERIFY2(replay.waitForFinished(600000), "the replay did not end in ten minutes");
        const QString out = QString::fromLocal8Bit(replay.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(replay.readAllStandardError());
        const bool clean = replay.exitStatus() == QProcess::NormalExit && replay.exitCode() == 0;
        if (!openFault.isEmpty()) {
            if (clean) {
                // Not a failure: the fix may land before the list is updated, and without the
                // sanitizers a memory fault may go unseen.
                qWarning(
                    "%s did not fault: once fuzz/replay agrees, mark it fixed in fuzz/found/%s",
                    qPrintable(file), qPrintable(kFindingsList));
                return;
            }
            const QByteArray why = (QStringLiteral("open finding: ") + openFault).toUtf8();
            QEXPECT_FAIL("", why.constData(), Abort);
        }
        QVERIFY2(clean, qPrintable(QStringLiteral("the decode path faulted:\n") + err.right(4000)));
        // The replay names what came out: a picture, a failure with its reason, or a refusal.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral(
                     ": (picture \\d+ × \\d+|fails: .+|refused by the memory check: .+)"))),
            qPrintable(out));
    }
};

QTEST_MAIN(TestFuzzFindings)
#include "tst_fuzz_findings.moc"
