// SPDX-License-Identifier: MIT
// File names that are not UTF-8 in the desktop program (offscreen): the command line's FILE, Qt's
// own open and save dialogs, a drop and the save of the result each reach the file byte for byte
// (decode/filename.h), as rakune-cli does; the messages show such a name as Qt shows it.

#include "decode/filename.h"
#include "export/bitmapwriter.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"
#include "ui/startup.h"
#include "ui/texts.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Kind = ScriptedDialogs::Kind;
using textpic::Pic;
using textpic::Text;
using uitest::TypeAndAccept;
using uitest::WhenModal;

namespace {

const QString kFffd(QChar::ReplacementCharacter);

// The entries of a folder (its name's bytes) as bytes, sorted, without "." and "..".
QByteArrayList Entries(const QByteArray& folder)
{
    QByteArrayList names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes each of `names` under `base` (bytes): a folder when it ends in '/', else a file holding
// `content`.
bool Make(const QByteArray& base, const QByteArrayList& names, const QByteArray& content = "x")
{
    for (const QByteArray& name : names) {
        const QByteArray path = base + '/' + name;
        if (name.endsWith('/')) {
            if (::mkdir(path.constData(), 0755) != 0)
                return false;
            continue;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0
            && ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

// The content of the file at `path` (bytes); empty when it cannot be read.
QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// Runs in `folder` (bytes) for as long as it is in scope.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QByteArray& folder)
        : before_(::getcwd(nullptr, 0), std::free)
    {
        entered_ = before_ && ::chdir(folder.constData()) == 0;
    }
    ~WorkingFolder()
    {
        if (entered_)
            (void)!::chdir(before_.get());
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    bool entered() const { return entered_; }

private:
    std::unique_ptr<char, void (*)(void*)> before_;
    bool entered_ = false;
};

} // namespace

class UiFileNames : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    QByteArray base() const { return EncodeFileName(dir->path()); }

private slots:
    void init() { QVERIFY(open()); }

    void cleanup()
    {
        frm->cmnDlg.setBackend(dialogs.get());
        // QTemporaryDir removes by Qt's names, which cannot name these entries.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(base().toStdString(), error))
            std::filesystem::remove_all(entry.path(), error);
        QString why;
        QVERIFY2(close(&why), qPrintable(why));
    }

    // Qt's form of a name (U+FFFD for each byte that is not UTF-8) back to the file it stands
    // for, part by part; where Qt's form fits no entry or several, it stays as given.
    void qtNamesMapBack_data()
    {
        QTest::addColumn<QByteArrayList>("entries");
        QTest::addColumn<QString>("asked"); // under the folder, in Qt's form
        QTest::addColumn<QByteArray>("expected"); // under the folder, bytes
        QTest::addRow("a file") << QByteArrayList { "\xff.bmp" } << kFffd + ".bmp"
                                << QByteArray("\xff.bmp");
        QTest::addRow("a file in a folder")
            << QByteArrayList { "\xfe\xfe/", "\xfe\xfe/a\xff.bmp" }
            << kFffd + kFffd + "/a" + kFffd + ".bmp" << QByteArray("\xfe\xfe/a\xff.bmp");
        QTest::addRow("a new name in a folder (a save)")
            << QByteArrayList { "\xfe/" } << kFffd + "/new.bmp" << QByteArray("\xfe/new.bmp");
        QTest::addRow("a name that holds U+FFFD itself") << QByteArrayList { "\xef\xbf\xbd.bmp",
            "\xff.bmp" } << kFffd + ".bmp" << QByteArray("\xef\xbf\xbd.bmp");
        QTest::addRow("two names shown alike") << QByteArrayList { "\xfe.bmp", "\xff.bmp" }
                                               << kFffd + ".bmp" << QByteArray("\xef\xbf\xbd.bmp");
        QTest::addRow("no such file")
            << QByteArrayList {} << kFffd + ".bmp" << QByteArray("\xef\xbf\xbd.bmp");
        QTest::addRow("UTF-8") << QByteArrayList { "ラクネ.bmp" } << QStringLiteral("ラクネ.bmp")
                               << QByteArray("ラクネ.bmp");
    }

    void qtNamesMapBack()
    {
        QFETCH(QByteArrayList, entries);
        QFETCH(QString, asked);
        QFETCH(QByteArray, expected);
        QVERIFY(Make(base(), entries));
        QCOMPARE(
            EncodeFileName(FileNameFromQt(dir->path() + '/' + asked)), base() + '/' + expected);
        // Qt's form of the result is what was asked.
        QCOMPARE(QtFileName(FileNameFromQt(dir->path() + '/' + asked)), dir->path() + '/' + asked);
    }

    // A picture whose folder and name are not UTF-8 loads by every way in, and is then the last
    // chosen file, byte for byte; a missing one gets the load failure with its name as Qt shows it.
    void loadsByEveryWay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("exists");
        for (const char* way : { "command line", "open dialog", "drop" }) {
            QTest::addRow("%s", way) << QString::fromLatin1(way) << true;
            QTest::addRow("%s, missing file", way) << QString::fromLatin1(way) << false;
        }
    }

    void loadsByEveryWay()
    {
        QFETCH(QString, way);
        QFETCH(bool, exists);
        const PictureSurface picture = Pic({ "g...", ".#..", "...." });
        const QByteArray folder = base() + "/\xfe";
        const QByteArray file = folder + "/\xff.bmp";
        QVERIFY(Make(base(), { "\xfe/" }));
        if (exists)
            QVERIFY(
                ::rename(EncodeFileName(writePicture(QStringLiteral("p.bmp"), picture)).constData(),
                    file.constData())
                == 0);
        if (!exists)
            dialogs->answer(MessageAnswer::Ok);
        if (way == QLatin1String("command line")) {
            const WorkingFolder inFolder(folder);
            QVERIFY(inFolder.entered());
            char program[] = "rakune";
            char name[] = "\xff.bmp";
            char* argv[] = { program, name, nullptr };
            const startup::CommandLine line
                = startup::ParseCommandLine(startup::Arguments(2, argv));
            QCOMPARE(line.action, startup::CommandLine::Action::Run);
            frm->loadFile(AbsoluteFileName(line.file));
        } else if (way == QLatin1String("open dialog")) {
            PartlyRealDialogs qt(frm.get(), *dialogs, PartlyRealDialogs::Real::Files);
            frm->cmnDlg.setBackend(&qt);
            const QString shown = QtFileName(DecodeFileName(file));
            WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, shown); });
            frm->cmdLoad->click();
            frm->cmnDlg.setBackend(dialogs.get());
        } else {
            const QUrl url = QUrl::fromEncoded("file://" + file.toPercentEncoding("/"));
            QVERIFY(uitest::Drop(frm.get(), { url }));
        }

        // A file that does not exist has no entry that Qt's form could be taken back to.
        const bool asShown = way == QLatin1String("open dialog") && !exists;
        QCOMPARE(
            EncodeFileName(frm->cmnDlg.FileName), asShown ? folder + "/\xef\xbf\xbd.bmp" : file);
        QCOMPARE(frm->cmdRakune->isEnabled(), exists);
        if (exists) {
            QCOMPARE(Text(picSrc()), Text(picture));
            return;
        }
        QCOMPARE(dialogs->last().message.text, texts::kLoadFailed);
        QCOMPARE(dialogs->last().message.detail.section(QLatin1Char('\n'), 0, 0),
            texts::kDetailFile.arg(dir->path() + '/' + kFffd + '/' + kFffd + ".bmp"));
    }

    // The result saved under a name that is not UTF-8 is written to exactly that name, a new one
    // or one that exists (after the overwrite question, which shows the name as Qt shows it), and
    // to nothing else.
    void savesToTheNameChosen_data()
    {
        QTest::addColumn<bool>("qtDialog");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QByteArray>("name"); // in the folder \xfe
        QTest::addRow("scripted dialog, new file") << false << false << QByteArray("\xff.bmp");
        QTest::addRow("scripted dialog, existing file") << false << true << QByteArray("\xff.bmp");
        // Qt's dialog: a name typed in a folder that is not UTF-8, or the file picked in its list.
        QTest::addRow("Qt's dialog, new file") << true << false << QByteArray("new.bmp");
        QTest::addRow("Qt's dialog, existing file") << true << true << QByteArray("\xff.bmp");
    }

    void savesToTheNameChosen()
    {
        QFETCH(bool, qtDialog);
        QFETCH(bool, existing);
        QFETCH(QByteArray, name);
        const PictureSurface picture = Pic({ "....", ".#..", "...." });
        load(writePicture(QStringLiteral("p.bmp"), picture));
        frm->cmdRakune->click();
        QVERIFY(frm->cmdSave->isEnabled());

        QVERIFY(Make(base(), { "\xfe/" }));
        const QByteArray folder = base() + "/\xfe";
        const QByteArray file = folder + '/' + name;
        if (existing)
            QVERIFY(Make(folder, { name }, "old"));
        const QString shown = QtFileName(DecodeFileName(file));
        PartlyRealDialogs qt(frm.get(), *dialogs, PartlyRealDialogs::Real::Files);
        if (qtDialog) {
            frm->cmnDlg.setBackend(&qt);
            WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, shown); });
        } else {
            dialogs->choose(Kind::Save, DecodeFileName(file));
        }
        if (existing)
            dialogs->answer(MessageAnswer::Yes);
        frm->cmdSave->click();
        frm->cmnDlg.setBackend(dialogs.get());
        if (existing)
            QVERIFY(dialogs->last().message.text.startsWith(shown + '\n'));

        QCOMPARE(Entries(folder), QByteArrayList { name });
        const QByteArray reference = base() + "/reference.bmp";
        SaveBitmap(state.PixelBuffer, reference.toStdString());
        QCOMPARE(ReadBytes(file), ReadBytes(reference));
        QCOMPARE(EncodeFileName(frm->cmnDlg.FileName), file);
    }
};

QTEST_MAIN(UiFileNames)
#include "tst_ui_filenames.moc"
