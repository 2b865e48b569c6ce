// SPDX-License-Identifier: MIT
// The output policy among other users and processes: links that another user planted, and the
// hidden temporary files of writers that were killed.

#include "export/outputfile.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testfiles::ReadAll;
using testfiles::Tree;
using testfiles::WriteFile;

namespace {

constexpr uid_t kNobody = 65534;

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

void Save(const QString& path, const QByteArray& bytes)
{
    OutputFile out(Native(path));
    out.write(bytes.constData(), std::size_t(bytes.size()));
    out.commit();
}

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    // As root in another user's folder: a link of that user's is followed only into a file of
    // that same user, never into root's files, whatever the target is and wherever in a chain the
    // link stands. Root's own links are followed as before.
    void linksOfAnotherUser_data()
    {
        QTest::addColumn<QStringList>("links"); // "NAME TARGET OWNER"
        QTest::addColumn<QString>("written"); // the file that gets the bytes; empty: refused
        const QString nobody = QString::number(kNobody);
        QTest::addRow("another user's link to root's file")
            << QStringList { "out.bmp system.bmp " + nobody } << "";
        QTest::addRow("another user's link second in a chain")
            << QStringList { "out.bmp hop.bmp 0", "hop.bmp system.bmp " + nobody } << "";
        QTest::addRow("another user's link to root's link to root's file")
            << QStringList { "out.bmp hop.bmp " + nobody, "hop.bmp system.bmp 0" } << "";
        QTest::addRow("another user's link to a device")
            << QStringList { "out.bmp /dev/null " + nobody } << "";
        QTest::addRow("another user's link to a FIFO")
            << QStringList { "out.bmp fifo " + nobody } << "";
        QTest::addRow("another user's link to a file of that user")
            << QStringList { "out.bmp theirs.bmp " + nobody } << "theirs.bmp";
        QTest::addRow("root's own link to root's file")
            << QStringList { "out.bmp system.bmp 0" } << "system.bmp";
        QTest::addRow("root's link to another user's link to that user's file")
            << QStringList { "out.bmp hop.bmp 0", "hop.bmp theirs.bmp " + nobody } << "theirs.bmp";
    }

    void linksOfAnotherUser()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, written);
        if (::geteuid() != 0)
            QSKIP("only root can give a link to another user");
        QTemporaryDir folder;
        auto at = [&folder](const QString& name) { return folder.filePath(name); };
        QVERIFY(WriteFile(at("system.bmp"), "system"));
        QVERIFY(WriteFile(at("theirs.bmp"), "theirs"));
        QVERIFY(::chown(QFile::encodeName(at("theirs.bmp")).constData(), kNobody, kNobody) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0666) == 0);
        for (const QString& link : links) {
            const QStringList parts = link.split(QLatin1Char(' '));
            const QByteArray name = QFile::encodeName(at(parts[0]));
            QVERIFY(::symlink(QFile::encodeName(parts[1]).constData(), name.constData()) == 0);
            const uid_t owner = parts[2].toUInt();
            QVERIFY(::lchown(name.constData(), owner, owner) == 0);
        }
        const QStringList before = Tree(folder.path());

        try {
            Save(at("out.bmp"), "new");
            QVERIFY2(!written.isEmpty(), "the link was followed");
        } catch (const OutputError& e) {
            QVERIFY2(written.isEmpty(), e.what());
            QCOMPARE(e.kind(), OutputError::Kind::Open);
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("it is a link owned by another user (uid 65534); not following it"));
        }
        QCOMPARE(ReadAll(at("system.bmp")), written == "system.bmp" ? "new" : "system");
        QCOMPARE(ReadAll(at("theirs.bmp")), written == "theirs.bmp" ? "new" : "theirs");
        if (written.isEmpty())
            QCOMPARE(Tree(folder.path()), before);
    }

    // /dev/stdout is root's link to /proc/self/fd/1, which belongs to the process's user: every
    // user writes through it.
    void standardOutputForEveryUser_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addRow("this user") << int(::geteuid());
        QTest::addRow("another user") << int(kNobody);
    }

    void standardOutputForEveryUser()
    {
        QFETCH(int, uid);
        if (uid_t(uid) != ::geteuid() && ::geteuid() != 0)
            QSKIP("only root can become another user");
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The user's shell makes the pipe of a pipeline: this one is the user's too. What
            // comes through it goes on to the test through the pipe inherited from root.
            ::close(ends[0]);
            int own[2];
            if (::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0 || ::pipe(own) != 0
                || ::dup2(own[1], STDOUT_FILENO) < 0)
                ::_exit(3);
            ::close(own[1]);
            try {
                OutputFile out("/dev/stdout");
                out.write("picture", 7);
                out.commit();
            } catch (...) {
                ::_exit(4);
            }
            ::close(STDOUT_FILENO);
            char buffer[64];
            for (ssize_t n; (n = ::read(own[0], buffer, sizeof buffer)) > 0;)
                if (::write(ends[1], buffer, std::size_t(n)) != n)
                    ::_exit(5);
            ::_exit(0);
        }
        ::close(ends[1]);
        QByteArray got;
        char buffer[64];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, qsizetype(n));
        ::close(ends[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(got, QByteArray("picture"));
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
