// SPDX-License-Identifier: MIT
// The output policy among other users and processes: links that another user planted, and the
// hidden temporary files of writers that were killed.

#include "export/outputfile.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

// A process id that no process has: a child's, once it has ended and been reaped.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Saves `path` in a process of its own, as the next program to save into that folder would:
// the exit status, 0 when it was written.
int SaveInChild(const QString& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            Save(path, "new");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process that holds an flock on a file, as a writer does on its temporary file, until
// the object goes.
class LockHolder
{
public:
    explicit LockHolder(const QString& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'l' : 'x';
            if (::write(ready[1], &c, 1) != 1 || ::read(release_[0], &c, 1) < 0)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char c = 0;
        locked_ = ::read(ready[0], &c, 1) == 1 && c == 'l';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return locked_; }
    void release()
    {
        if (child_ <= 0)
            return;
        ::close(release_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }

private:
    int release_[2] { -1, -1 };
    pid_t child_ = -1;
    bool locked_ = false;
};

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
        } catch (const OutputFailure& e) {
            QVERIFY2(written.isEmpty(), e.what());
            QCOMPARE(e.kind(), OutputFailure::Kind::Open);
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("it is a link owned by another user (uid 65534); not following it"));
        }
        QCOMPARE(ReadAll(at("system.bmp")), written == "system.bmp" ? "new" : "system");
        QCOMPARE(ReadAll(at("theirs.bmp")), written == "theirs.bmp" ? "new" : "theirs");
        if (written.isEmpty())
            QCOMPARE(Tree(folder.path()), before);
    }

    // What a writer killed between naming its file and renaming it leaves is removed by the next
    // save into that folder: only a regular file of exactly the hidden form, of this user, whose
    // writer is gone and which nobody has locked.
    void leftoversOfKilledWriters_data()
    {
        QTest::addColumn<QString>("name"); // PID: a process id, DEAD or ALIVE
        QTest::addColumn<QString>("kind"); // file, locked, others, link, folder
        QTest::addColumn<bool>("removed");
        QTest::addRow("a dead writer's file") << ".rakune-DEAD-0123abcd.tmp"
                                              << "file" << true;
        QTest::addRow("a dead writer's file, locked by a live process")
            << ".rakune-DEAD-0123abcd.tmp"
            << "locked" << false;
        QTest::addRow("a live writer's file") << ".rakune-ALIVE-0123abcd.tmp"
                                              << "file" << false;
        QTest::addRow("another user's file") << ".rakune-DEAD-0123abcd.tmp"
                                             << "others" << false;
        QTest::addRow("a link of that name") << ".rakune-DEAD-0123abcd.tmp"
                                             << "link" << false;
        QTest::addRow("a folder of that name") << ".rakune-DEAD-0123abcd.tmp"
                                               << "folder" << false;
        QTest::addRow("the form without a process id") << ".rakune-0123abcd.tmp"
                                                       << "file" << false;
        QTest::addRow("upper-case digits") << ".rakune-DEAD-0123ABCD.tmp"
                                           << "file" << false;
        QTest::addRow("seven digits") << ".rakune-DEAD-0123abc.tmp"
                                      << "file" << false;
        QTest::addRow("more after the name") << ".rakune-DEAD-0123abcd.tmp~"
                                             << "file" << false;
        QTest::addRow("not hidden") << "rakune-DEAD-0123abcd.tmp"
                                    << "file" << false;
    }

    void leftoversOfKilledWriters()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        if (kind == "others" && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir folder;
        auto at = [&folder](const QString& n) { return folder.filePath(n); };
        name.replace("DEAD", QString::number(DeadPid()))
            .replace("ALIVE", QString::number(::getpid()));
        const QString left = at(name);
        QVERIFY(WriteFile(at("kept.bmp"), "kept"));
        if (kind == "link")
            QVERIFY(QFile::link(QStringLiteral("kept.bmp"), left));
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(left));
        else
            QVERIFY(WriteFile(left, "half a picture"));
        if (kind == "others")
            QVERIFY(::chown(QFile::encodeName(left).constData(), kNobody, kNobody) == 0);
        LockHolder lock(kind == "locked" ? left : at("kept.bmp"));
        QVERIFY(lock.locked());
        QStringList expected = Tree(folder.path());
        expected << QStringLiteral("out.bmp: file 3");
        if (removed)
            expected.removeIf([&name](const QString& e) { return e.startsWith(name + ": "); });
        expected.sort();

        QCOMPARE(SaveInChild(at("out.bmp")), 0);
        QCOMPARE(Tree(folder.path()), expected);
        QCOMPARE(ReadAll(at("kept.bmp")), QByteArray("kept"));
        if (kind == "locked") {
            // Its lock was what kept it: once the holder is gone, the next save removes it.
            lock.release();
            QCOMPARE(SaveInChild(at("out.bmp")), 0);
            QVERIFY2(!QFile::exists(left), qPrintable(Tree(folder.path()).join(", ")));
        }
    }

    // A writer's temporary file carries its process id and its lock from the start, so that no
    // cleaner in another process takes it for a leftover, not even one that cannot see this
    // process.
    void aWritersTemporaryFileIsItsOwn_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addRow("unnamed, as the hidden name will be") << false;
        QTest::addRow("named, on a file system without unnamed files") << true;
    }

    void aWritersTemporaryFileIsItsOwn()
    {
        QFETCH(bool, named);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("out.bmp"));
        QVERIFY(WriteFile(file, "old"));
        OutputFile out(
            Native(file), named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed);
        out.write("new", 3);
        QString temporary = QStringLiteral("/proc/self/fd/%1").arg(out.descriptor());
        if (named) {
            const QStringList hidden = QDir(folder.path())
                                           .entryList(QDir::Files | QDir::Hidden)
                                           .filter(QLatin1String(".rakune-"));
            QCOMPARE(hidden.size(), 1);
            QVERIFY2(QRegularExpression(
                         QStringLiteral("^\\.rakune-%1-[0-9a-f]{8}\\.tmp$").arg(::getpid()))
                         .match(hidden.first())
                         .hasMatch(),
                qPrintable(hidden.first()));
            temporary = folder.filePath(hidden.first());
        }
        const int other = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        ::close(other);
        out.commit();
        QCOMPARE(ReadAll(file), QByteArray("new"));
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
