// SPDX-License-Identifier: MIT
// The five commands of the main window, driven through the scripted dialogs, and the picture
// windows' menu beside them (offscreen).

#include "decode/picturedecoder.h"
#include "decode/picturememory.h"
#include "export/bitmapwriter.h"
#include "export/outputfile.h"
#include "tests/support/bitfieldfixtures.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/commandwork.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"
#include "ui/reasons.h"
#include "ui/startup.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifdef RAKUNE_WINDOW_SYSTEM_INPUT
#include <qpa/qwindowsysteminterface.h>
#endif

using Kind = ScriptedDialogs::Kind;
using textpic::Pic;
using textpic::Text;

using testfiles::ReadAll;
using uitest::WindowBackground;

namespace {

// What the passes make of `source` with the given colours, computed by the engine alone.
struct Outline
{
    PictureSurface result;
    PixelGrid buffer;
};
// Runs the passes without a window, on a result and a buffer of the source's size, to get the
// pictures the window tests compare with. Without a host the passes report to a SilentHost, which
// lives until they have returned. The colours stay fixed for the whole run.
Outline EngineOutline(const PictureSurface& source, ColorValue background, ColorValue edge,
    bool corners, PassHost* host = nullptr)
{
    Outline out { PictureSurface(source.width(), source.height()), PixelGrid(source.size()) };
    SilentHost silent;
    RunOutlinePasses(
        source, out.result, out.buffer, { background, edge }, host ? *host : silent, corners);
    return out;
}

// A host that changes a colour at the first event point after `trigger` was shown, as a click
// on a colour button during the run does.
class ChangingHost final : public PassHost
{
public:
    ChangingHost(std::string trigger, std::function<void()> change)
        : trigger_(std::move(trigger))
        , change_(std::move(change))
    { }
    // Only arms the change. Making it here would be too early: a click queued while a caption is
    // shown is handled at the next event round, and the passes may read the colour before that.
    void setCaption(std::string_view text) override
    {
        if (!done_ && text == trigger_)
            armed_ = true;
    }
    void processEvents() override
    {
        // Both flags are set before the change is made, so it happens once, even if the trigger
        // text is shown again or the change itself led back here.
        if (armed_) {
            armed_ = false;
            done_ = true;
            change_();
        }
    }

private:
    std::string trigger_;
    std::function<void()> change_;
    // armed_ means that the trigger was shown and the change is due; done_ means that it was made
    // and no later caption may arm it again.
    bool armed_ = false, done_ = false;
};

// Holds back one step of the main window's command work on its worker thread: runs `queue`
// there (to queue a click or a close) and waits until the UI thread has set `handled`, noting in
// `sawHandled` whether it did. The wait gives up after a long time, so a command that processes no
// events fails the test instead of hanging it.
struct WorkMeddler
{
    // The hook captures `this`, which is why the object cannot be copied and why its destructor
    // takes the hook out again. It has to be created before the command it is to hold back is
    // started.
    WorkMeddler(FrmMain& frm, FrmMain::CommandWork work, std::function<void()> queue)
        : frm_(frm)
    {
        frm.setWorkHookForTesting([this, work, queue = std::move(queue)](FrmMain::CommandWork w) {
            // Other steps pass without delay, and they don't use up the single shot either: the
            // comparison comes first, so done_ is set by the wanted step alone. A second step of
            // the same kind passes too.
            if (w != work || std::exchange(done_, true))
                return;
            // This runs on the worker thread, so `queue` may only post to the UI thread; the tests
            // use queued invocations for it and don't touch a widget directly.
            queue();
            // Up to 30000 turns of at least 1 ms each, so the wait gives up after 30 seconds or
            // somewhat more.
            for (int i = 0; i < 30000 && !handled.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Noted separately because `handled` could still be set after the wait has given up;
            // this one tells whether it was set in time.
            sawHandled = handled.load();
        });
    }
    ~WorkMeddler() { frm_.setWorkHookForTesting({}); }
    WorkMeddler(const WorkMeddler&) = delete;
    WorkMeddler& operator=(const WorkMeddler&) = delete;

    // Set on the UI thread and polled on the worker, hence atomic.
    std::atomic<bool> handled { false };
    std::atomic<bool> sawHandled { false };

private:
    FrmMain& frm_;
    bool done_ = false; // touched by the worker thread only
};

// A click of the left button on a widget (at its centre, or at `at`) as the window system queues a
// user's click: it waits in the window system's queue until an event round that takes user input.
// Measured on the UI thread; queue() may be called from any thread.
struct UserClick
{
    explicit UserClick(QWidget* widget)
        : UserClick(widget, widget->rect().center())
    { }
    UserClick(QWidget* widget, QPoint at)
        : window(widget->window()->windowHandle())
        , local(widget->mapTo(widget->window(), at))
        , global(widget->mapToGlobal(at))
    { }
    void queue() const
    {
#ifdef RAKUNE_WINDOW_SYSTEM_INPUT
        using Input = QWindowSystemInterface;
        Input::handleMouseEvent<Input::AsynchronousDelivery>(
            window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        Input::handleMouseEvent<Input::AsynchronousDelivery>(
            window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
#endif
    }

    QWindow* window;
    QPointF local;
    QPointF global;
};

// The menu of a picture window, opened as a user opens it: a right click on the picture, through
// the window system (a click sent to the widget itself never becomes a context menu event).
QMenu* OpenMenu(ImageWindow& window)
{
    QTest::mouseClick(
        window.windowHandle(), Qt::RightButton, {}, window.box().mapTo(&window, QPoint(1, 1)));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A menu's entries as "text<tab>the keys shown beside it", "-" for a separator.
QStringList Entries(const QMenu& menu)
{
    QStringList entries;
    for (const QAction* a : menu.actions())
        entries << (a->isSeparator() ? QStringLiteral("-")
                                     : a->text() + QLatin1Char('\t')
                    + (a->isShortcutVisibleInContextMenu()
                            ? a->shortcut().toString(QKeySequence::PortableText)
                            : QStringLiteral("(no keys shown)")));
    return entries;
}

// Whether each command of a picture window is enabled, in the order zoom in, zoom out, actual
// size, copy, paste: '1', '0', or '-' for the one the window does not have.
QString Enabled(const ImageWindow* window)
{
    QString s;
    for (PictureCommand c : { PictureCommand::ZoomIn, PictureCommand::ZoomOut,
             PictureCommand::ActualSize, PictureCommand::Copy, PictureCommand::Paste }) {
        const QAction* a = window->command(c);
        s += !a ? QLatin1Char('-') : a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return s;
}

// What the clipboard holds, as a text picture ("" without a picture).
QString ClipboardPicture()
{
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return {};
    PictureSurface surface;
    ImageToSurface(image, textpic::kBack, surface);
    return Text(surface);
}

// The sizes are compared first because the loops run over the size of `a` and read `b` at the same
// places.
bool SameSurface(const PictureSurface& a, const PictureSurface& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.getPixel(x, y) != b.getPixel(x, y))
                return false;
    return true;
}

} // namespace

// Lets QCOMPARE print a differing filter as description|pattern. It stands outside the unnamed
// namespace to be found by argument-dependent lookup; QTest frees the string it gets.
char* toString(const FilterPair& pair)
{
    return QTest::toString(pair.description + QLatin1Char('|') + pair.pattern);
}

class UiCommands : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    void loadAndRun(const QString& file)
    {
        load(file);
        frm->cmdRakune->click();
        // A failure here leaves only this helper: the calling test is marked as failed but goes on
        // with its next statement.
        QVERIFY(frm->cmdSave->isEnabled());
    }

    // Worked out anew at each call, so a test that has moved the main window compares with its
    // present place. The frame is included, as it is in the child windows' positions.
    QPoint mainCorner() const { return frm->frameGeometry().topLeft(); }

private slots:
    // QTest calls this before each test function and each data row, so every row starts with a
    // newly opened window and inherits no picture or colour from the one before.
    void init() { QVERIFY(open()); }

    void cleanup()
    {
        QString why;
        QVERIFY2(close(&why), qPrintable(why));
    }

    // Load

    void loadSuccess_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("transparentCorner");

        // In these drawings each character is one pixel. After a load the top-left one becomes the
        // background colour: 'e' gives kEdge, 'g' gives kGreen and '.' gives kBack.
        QImage red = uitest::ImageOf(Pic({ "e..", "..#" }));
        QTest::addRow("BMP, red top-left pixel") << "red.bmp" << QByteArray("BMP") << red << false;
        QImage blue = uitest::ImageOf(Pic({ "b....", ".###.", "....." }));
        // Nothing in the name tells the format, so the decoder has to go by the contents.
        QTest::addRow("PNG without extension") << "picture" << QByteArray("PNG") << blue << false;
        // Transparent but for eight opaque pixels on the diagonal, from 4,4 to 11,11. The top-left
        // pixel has no colour of its own, so the background has to come from elsewhere.
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        for (int i = 4; i < 12; ++i)
            icon.setPixel(i, i, qRgb(200, 0, 0));
        QTest::addRow("icon, transparent top-left pixel")
            << "icon.ico" << QByteArray("ICO") << icon << true;
    }

    void loadSuccess()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QImage, image);
        QFETCH(bool, transparentCorner);
        const QString file = path(name);
        // The format is named because one of the file names has no extension from which Qt could
        // derive it.
        QVERIFY(image.save(file, format.constData()));
        // An edge colour set beforehand shows that loading replaces the background colour only.
        state.EdgeColor = textpic::kGreen;
        // Moved away from its opening place, so that the preview's position can be right only if
        // it is worked out from where the window is now.
        frm->move(frm->pos() + QPoint(13, 7));

        load(file);

        // A transparent corner takes the window background; otherwise the colour is the picture's
        // own top-left pixel. The same value must appear in the state, in the colour box and in
        // the stored picture.
        const ColorValue corner
            = transparentCorner ? WindowBackground() : FromQColor(image.pixelColor(0, 0));
        QCOMPARE(state.BackgroundColor, corner);
        QCOMPARE(frm->picBackColor->backColor(), corner);
        QCOMPARE(state.EdgeColor, textpic::kGreen);
        QCOMPARE(buttons(), QStringLiteral("110"));

        ImageWindow* preview = frm->frmPreview();
        QVERIFY(preview && preview->isVisible());
        QCOMPARE(preview->size(), image.size());
        QCOMPARE(preview->box().geometry(), QRect(QPoint(0, 0), image.size()));
        QCOMPARE(QSize(picSrc().width(), picSrc().height()), image.size());
        QCOMPARE(picSrc().getPixel(0, 0), corner);
        QCOMPARE(preview->frameGeometry().topLeft(), mainCorner() + QPoint(20, 200));
        // A load already creates the result window but leaves it hidden; other tests rely on that
        // when they connect to its title before the first run.
        QVERIFY(frm->frmRakune() && !frm->frmRakune()->isVisible());

        const FileRequest& asked = dialogs->last().file;
        QCOMPARE(asked.mode, FileRequest::Mode::Open);
        const QList<FilterPair> expected {
            { "すべてのファイル (*.*)", "*.*" },
            { "対応する全ての画像ファイル", "*.bmp;*.ico;*.cur;*.gif;*.rle;*.jpg;*.jpeg" },
            { "ビットマップ ファイル (*.bmp)", "*.bmp" },
            { "JPEG ファイル(*.jpg,*.jpeg)", "*.jpg;*.jpeg" },
            { "GIFファイル(*.gif)", "*.gif" },
            { "アイコン ファイル(*.ico)", "*.ico" },
            { "カーソル ファイル(*.cur)", "*.cur" },
            { "ランレングス圧縮 ファイル(*.rle)", "*.rle" },
        };
        QCOMPARE(asked.filters, expected);
        QCOMPARE(asked.filterIndex, 2);
        QCOMPARE(asked.flags, 4);
        QCOMPARE(asked.initialName, QString());
    }

    // 16-bit and bit-field BMPs load in true colours (transparent pixels as the window's
    // background), the background colour taken from them.
    void loadBitFieldColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("5-6-5") << "bitfields565-bottomup";
        QTest::addRow("4-4-4-4 with alpha in a V4 header") << "v4-bitfields4444";
    }

    void loadBitFieldColours()
    {
        QFETCH(QString, name);
        const bitfields::Fixture fixture = bitfields::Named(name);
        const QImage expected = bitfields::Expected(fixture);
        QVERIFY(!expected.isNull());

        load(bitfields::BmpPath(fixture));

        QCOMPARE(QSize(picSrc().width(), picSrc().height()), expected.size());
        auto want = [&expected](int x, int y) {
            const QRgb p = expected.pixel(x, y);
            return qAlpha(p) == 0 ? WindowBackground() : FromQColor(QColor(p));
        };
        // The 4-4-4-4 fixture's top-left pixel is partly transparent: blended, as any pixel is.
        QCOMPARE(state.BackgroundColor, picSrc().getPixel(0, 0));
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const int alpha = qAlpha(expected.pixel(x, y));
                if (alpha == 0 || alpha == 255)
                    QVERIFY2(picSrc().getPixel(x, y) == want(x, y),
                        qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
            }
    }

    // loadFile() is the load command without its dialog: the same windows, states and colour, and
    // the path becomes the next file dialog's initial name.
    void loadFileWithoutTheDialog()
    {
        const QString file = writePicture("p.bmp", Pic({ "e..", ".#.", "..." }));
        QVERIFY(frm->loadFile(file));
        QCOMPARE(buttons(), QStringLiteral("110"));
        QVERIFY(frm->frmPreview()->isVisible());
        QVERIFY(!frm->frmRakune()->isVisible());
        QCOMPARE(frm->frmPreview()->frameGeometry().topLeft(), mainCorner() + QPoint(20, 200));
        QCOMPARE(Text(picSrc()), Text(Pic({ "e..", ".#.", "..." })));
        QCOMPARE(state.BackgroundColor, textpic::kEdge);
        QCOMPARE(frm->picBackColor->backColor(), textpic::kEdge);
        QCOMPARE(frm->cmnDlg.FileName, file);

        dialogs->answer(MessageAnswer::Ok);
        QVERIFY(!frm->loadFile(path("missing.png")));
        QCOMPARE(dialogs->last().message.text, texts::kLoadFailed);
        QCOMPARE(buttons(), QStringLiteral("100"));

        // Refused while a run or a save is in progress: nothing changes.
        for (const auto command :
            { DesktopModel::Command::Running, DesktopModel::Command::Saving }) {
            const auto inProgress = frm->modelForTesting().begin(command);
            QVERIFY(!frm->loadFile(file));
            QCOMPARE(buttons(), QStringLiteral("100"));
        }
        QCOMPARE(frm->cmnDlg.FileName, path("missing.png"));
    }

    void loadFailure_data()
    {
        QTest::addColumn<bool>("earlierLoad");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // beneath the message, after the file's name
        const QString notPicture = QStringLiteral("対応していない画像形式です");
        QTest::addRow("not a picture, first attempt") << false << "text" << notPicture;
        QTest::addRow("no such file, first attempt")
            << false << "missing" << QStringLiteral("ファイルが見つかりません");
        QTest::addRow("a folder, first attempt")
            << false << "folder" << QStringLiteral("画像ファイルではなく、フォルダーです");
        QTest::addRow("not enough memory, first attempt")
            << false << "memory" << QStringLiteral("メモリが足りません (64 × 64 の画像)");
        QTest::addRow("not a picture, after a load and a run") << true << "text" << notPicture;
        QTest::addRow("damaged picture, after a load and a run")
            << true << "truncated" << QStringLiteral("画像のデータを読み取れません");
    }

    void loadFailure()
    {
        QFETCH(bool, earlierLoad);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString earlier;
        if (earlierLoad) {
            earlier = writePicture("good.bmp", Pic({ "e...", ".#..", "...." }));
            loadAndRun(earlier);
        }
        const QString bad = path("bad.png");
        if (kind == "text")
            QVERIFY(testfiles::WriteFile(bad, "this is not a picture\n"));
        else if (kind == "truncated")
            QVERIFY(testfiles::WriteFile(bad,
                ReadAll(writePicture("whole.png", Pic({ "....", ".##.", "...." }), "PNG"))
                    .left(40)));
        else if (kind == "folder")
            QVERIFY(QDir(dir->path()).mkdir("bad.png"));
        if (kind == "memory") {
            // 64 × 64 needs 32 kB to load.
            QVERIFY(uitest::ShapesPicture(64, 64).save(bad, "BMP"));
            frm->setAvailableMemoryForTesting(16 * 1024);
        }
        const ColorValue background = state.BackgroundColor;
        const QRect previewPlace = frm->frmPreview() ? frm->frmPreview()->frameGeometry() : QRect();

        dialogs->choose(Kind::Open, bad);
        bool busyAtMessage = true; // the busy cursor is gone before the message shows
        dialogs->answer(
            MessageAnswer::Ok, [&] { busyAtMessage = QApplication::overrideCursor() != nullptr; });
        frm->cmdLoad->click();

        QVERIFY(!busyAtMessage);
        const MessageRequest& message = dialogs->last().message;
        QCOMPARE(message.title, QStringLiteral("ラクネ"));
        QCOMPARE(message.text, QStringLiteral("画像の読み込みに失敗しました。"));
        QCOMPARE(message.buttons, MessageRequest::Buttons::Ok);
        QVERIFY(message.warningIcon);
        // The file and the decoder's reason in Japanese go beneath the message.
        QCOMPARE(message.detail, QStringLiteral("ファイル: %1\n理由: %2").arg(bad, reason));
        QCOMPARE(buttons(), QStringLiteral("100"));
        QCOMPARE(state.BackgroundColor, background);
        QCOMPARE(frm->picBackColor->backColor(), background);
        ImageWindow* preview = frm->frmPreview();
        QVERIFY(preview);
        if (earlierLoad) {
            QVERIFY(preview->isVisible());
            QCOMPARE(preview->frameGeometry(), previewPlace);
            QCOMPARE(Text(picSrc()), Text(Pic({ "e...", ".#..", "...." })));
            QVERIFY(frm->frmRakune()->isVisible());
        } else {
            QVERIFY(!preview->isVisible());
            QCOMPARE(preview->box().size(), QSize(153, 113));
            QVERIFY(picSrc().isNull());
        }
    }

    // The reasons beneath the messages in Japanese: the program's own words by a whole-text
    // match, with the figures and paths carried over; the system's by their errno, whatever their
    // wording; what no table knows stays as it is.
    void reasonsInJapanese_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<int>("errorNumber"); // 0: none known
        QTest::addColumn<QString>("japanese");
        QTest::addRow("a reader's row limit")
            << "a 70000 × 10 picture is too large to read (at most 65535 pixels a row)" << 0
            << "画像が大きすぎて読み込めません (70000 × 10 の画像、1 行は 65535 ピクセルまで)";
        QTest::addRow("too large, another wording by its leading words")
            << "a 5 × 6 picture is too large for this outline" << 0
            << "画像が大きすぎます (5 × 6 の画像)";
        QTest::addRow("not enough memory") << "not enough memory for a 8000 × 6000 picture" << 0
                                           << "メモリが足りません (8000 × 6000 の画像)";
        QTest::addRow("parentheses in the English") << "is a pipe (FIFO), not a picture file" << 0
                                                    << "画像ファイルではなく、パイプ (FIFO) です";
        QTest::addRow("a path with a percent sign in it")
            << "the folder '/tmp/100%1' does not exist" << ENOENT
            << "フォルダー '/tmp/100%1' がありません";
        QTest::addRow("an icon the decoder refuses")
            << "the icon's colour table claims 4294967295 colours (at most 256)" << 0
            << "アイコンの色数が正しくありません (4294967295 色とあります。256 色まで)";
        QTest::addRow("the system's text")
            << "Permission denied" << EACCES << "アクセスが許可されていません";
        QTest::addRow("the system's text in another language")
            << "Keine Berechtigung" << EACCES << "アクセスが許可されていません";
        QTest::addRow("the system's English without its number")
            << "Permission denied" << 0 << "Permission denied";
        QTest::addRow("only the start of a known reason")
            << "file not found on the server" << 0 << "file not found on the server";
        QTest::addRow("a number no row knows, shown as it is")
            << "Exec format error" << ENOEXEC << "Exec format error";
        QTest::addRow("unknown, shown as it is")
            << "Device or resource busy" << 0 << "Device or resource busy";
    }

    void reasonsInJapanese()
    {
        QFETCH(QString, english);
        QFETCH(int, errorNumber);
        QFETCH(QString, japanese);
        QCOMPARE(JapaneseSystemReason(english, errorNumber), japanese);
    }

    // A broken file's reason is Japanese whatever the user's language: Qt's readers word theirs in
    // the language of the Qt translation the program loads (German here, which needs no locale of
    // the system), and the C library in the locale's.
    void loadFailureInAnyLanguage_data()
    {
        QTest::addColumn<QString>("locale"); // LANG and LC_ALL
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const struct
        {
            const char* kind;
            const char* tag;
            QString reason;
        } kinds[] = {
            { "text", "unknown format", QStringLiteral("対応していない画像形式です") },
            { "truncated", "truncated data", QStringLiteral("画像のデータを読み取れません") },
            { "vanished", "a file that vanished", QStringLiteral("ファイルが見つかりません") },
            { "folder", "a folder", QStringLiteral("画像ファイルではなく、フォルダーです") },
            { "unreadable", "no permission", QStringLiteral("アクセスが許可されていません") },
        };
        for (const char* locale : { "C", "C.UTF-8", "de_DE.UTF-8" })
            for (const auto& k : kinds)
                QTest::addRow("%s, %s", k.tag, locale) << locale << k.kind << k.reason;
    }

    void loadFailureInAnyLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        const QByteArray lang = qgetenv("LANG"), all = qgetenv("LC_ALL");
        const std::string cLocale = std::setlocale(LC_ALL, nullptr);
        qputenv("LANG", locale.toLatin1());
        qputenv("LC_ALL", locale.toLatin1());
        std::setlocale(LC_ALL, "");
        QTranslator* qtTexts = startup::InstallQtTranslations(QLocale(locale));
        const auto restore = qScopeGuard([&] {
            delete qtTexts;
            qputenv("LANG", lang);
            qputenv("LC_ALL", all);
            std::setlocale(LC_ALL, cLocale.c_str());
        });
        if (locale.startsWith("de"))
            QVERIFY2(qtTexts, "Qt's German translation (qt6-translations-l10n)");

        const QString bad = path("bad.png");
        if (kind == "text" || kind == "vanished" || kind == "unreadable")
            QVERIFY(testfiles::WriteFile(bad, "this is not a picture\n"));
        else if (kind == "truncated")
            QVERIFY(testfiles::WriteFile(bad,
                ReadAll(writePicture("whole.png", Pic({ "....", ".##.", "...." }), "PNG"))
                    .left(40)));
        else if (kind == "folder")
            QVERIFY(QDir(dir->path()).mkdir("bad.png"));
        if (kind == "unreadable")
            QVERIFY(::chmod(QFile::encodeName(bad).constData(), 0) == 0);
        if (kind == "vanished") // chosen in the dialog, gone when it is read
            frm->setWorkHookForTesting([bad](FrmMain::CommandWork) { QFile::remove(bad); });

        dialogs->choose(Kind::Open, bad);
        dialogs->answer(MessageAnswer::Ok);
        frm->cmdLoad->click();
        frm->setWorkHookForTesting({});

        const MessageRequest& message = dialogs->last().message;
        QCOMPARE(message.text, QStringLiteral("画像の読み込みに失敗しました。"));
        QCOMPARE(message.detail, QStringLiteral("ファイル: %1\n理由: %2").arg(bad, reason));
    }

    // The reason an exception carries: the project's words (with a name quoted in them) as UTF-8,
    // the C library's words (strerror, std::system_error) by its locale, here also a legacy one.
    void reasonOfAnException_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        const QString words = QStringLiteral("the folder 'ラクネ' does not exist");
        struct Locale
        {
            QByteArray name;
            const char* tag;
            QString missing; // strerror(ENOENT) there
        };
        const Locale locales[] = {
            { "C", "", QStringLiteral("No such file or directory") },
            // Japanese texts, and a UTF-8 name that is no EUC-JP.
            { "ja_JP.eucJP", ", EUC-JP locale",
                QStringLiteral("そのようなファイルやディレクトリはありません") },
            // Every byte is a Latin-1 letter: a UTF-8 name would decode there, wrongly.
            { "en_US.ISO-8859-1", ", Latin-1 locale", QStringLiteral("No such file or directory") },
        };
        for (const Locale& l : locales) {
            QTest::addRow("the writer's system text%s", l.tag)
                << l.name << "writer, system" << l.missing;
            QTest::addRow("the writer's own words%s", l.tag) << l.name << "writer, words" << words;
            QTest::addRow("std::system_error%s", l.tag) << l.name << "system_error" << l.missing;
            QTest::addRow("the engine's words%s", l.tag)
                << l.name << "engine" << QStringLiteral("sizes differ");
        }
    }

    void reasonOfAnException()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // Legacy locales of our own, made where the test can write (no system change).
        static QTemporaryDir locales;
        const QByteArray before = ::setlocale(LC_ALL, nullptr);
        const auto restore = qScopeGuard([&] {
            ::setlocale(LC_ALL, before.constData());
            qunsetenv("LOCPATH");
        });
        if (locale == "C") {
            QVERIFY(::setlocale(LC_ALL, "C"));
        } else {
            const QString made = locales.filePath(QString::fromLatin1(locale));
            const QString source = QString::fromLatin1(locale.left(locale.indexOf('.')));
            const QString charset = locale.endsWith("eucJP") ? "EUC-JP" : "ISO-8859-1";
            if (!QFile::exists(made)
                && QProcess::execute(
                       QStringLiteral("localedef"), { "-i", source, "-f", charset, made })
                    != 0)
                QSKIP("localedef cannot make the locale here (Debian's locales package)");
            qputenv("LOCPATH", QFile::encodeName(locales.path()));
            if (!::setlocale(LC_ALL, locale.constData()))
                QSKIP("the locale made by localedef does not load");
            if (locale.startsWith("ja")
                && QString::fromUtf8(std::strerror(ENOENT)) == "No such file or directory")
                QSKIP("the C library has no Japanese texts here (Debian's locales package)");
        }
        const auto reason = [&]() -> QString {
            try {
                if (kind == "writer, system")
                    throw OutputFailure(OutputFailure::Kind::Open, ENOENT);
                if (kind == "writer, words")
                    throw OutputFailure(
                        OutputFailure::Kind::Open, "the folder 'ラクネ' does not exist", ENOENT);
                if (kind == "system_error")
                    throw std::system_error(std::error_code(ENOENT, std::generic_category()));
                throw std::invalid_argument("sizes differ");
            } catch (const std::exception& e) {
                return ReasonOf(e);
            }
        };
        QCOMPARE(reason(), expected);
    }

    void loadCancel_data()
    {
        QTest::addColumn<bool>("earlierLoad");
        QTest::addRow("first attempt") << false;
        QTest::addRow("after a load and a run") << true;
    }

    void loadCancel()
    {
        QFETCH(bool, earlierLoad);
        if (earlierLoad)
            loadAndRun(writePicture("good.bmp", Pic({ "b..", ".#." })));
        const ColorValue background = state.BackgroundColor;

        dialogs->cancel(Kind::Open);
        frm->cmdLoad->click();

        // Cancelling has the same effect on the buttons as a failed load: after a load and a run
        // it takes "111" back to "100", though the pictures stay.
        QCOMPARE(buttons(), QStringLiteral("100"));
        QCOMPARE(state.BackgroundColor, background);
        // A dialog cancelled on the first attempt ends the command before the preview window is
        // created. A load that fails, by contrast, leaves a hidden one behind.
        QCOMPARE(frm->frmPreview() != nullptr, earlierLoad);
        if (earlierLoad) {
            QVERIFY(frm->frmPreview()->isVisible());
            QVERIFY(frm->frmRakune()->isVisible());
            QCOMPARE(Text(picSrc()), Text(Pic({ "b..", ".#." })));
        }
    }

    void loadAfterRun()
    {
        const QString first = writePicture("first.bmp", Pic({ "...", ".#." }));
        loadAndRun(first);
        QVERIFY(frm->frmRakune()->isVisible());

        load(writePicture("second.bmp", Pic({ "g..", "..." })));

        // The dialog offers the path of the previous load as its initial name.
        QCOMPARE(dialogs->last().file.initialName, first);
        // The old result no longer belongs to the loaded picture, so its window is hidden and
        // saving is off until the next run.
        QVERIFY(!frm->frmRakune()->isVisible());
        QVERIFY(frm->frmPreview()->isVisible());
        QCOMPARE(buttons(), QStringLiteral("110"));
        QCOMPARE(state.BackgroundColor, textpic::kGreen);
    }

    // Start

    void runCaptions_data()
    {
        QTest::addColumn<bool>("corners");
        QTest::addColumn<QStringList>("captions");
        // The figures fit the 4 by 3 picture, rounded down. Rows 0 to 2 give 0, 25 and 50; columns
        // 0 to 3 give 50, 66, 83 and 100; corner removal goes over four steps of its own, at 0,
        // 33, 66 and 100.
        const QStringList lines { "ラクネ中... 0%", "ラクネ中... 25%", "ラクネ中... 50%",
            "ラクネ中... 66%", "ラクネ中... 83%", "ラクネ中... 100%" };
        QTest::addRow("corner removal on") << true
                                           << lines
                + QStringList { "角取り中... 0%", "角取り中... 33%", "角取り中... 66%",
                      "角取り中... 100%", "処理後画像" };
        QTest::addRow("corner removal off") << false << lines + QStringList { "処理後画像" };
    }

    void runCaptions()
    {
        QFETCH(bool, corners);
        QFETCH(QStringList, captions);
        const PictureSurface source = Pic({ "....", ".#..", "...." });
        load(writePicture("p.bmp", source));
        state.EdgeColor = textpic::kEdge;
        frm->chkKadotori->setChecked(corners);
        QStringList titles;
        // The slot runs inside each title change, so the list keeps the captions in the order in
        // which they were shown, including those replaced before the command returns.
        connect(
            frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });

        frm->cmdRakune->click();

        // The horizontal pass ends at 50 % where the vertical one starts: the same text is shown
        // once.
        QCOMPARE(titles, captions);
        // The same picture and colours go through the engine alone; both outputs of the run are
        // then compared, the picture on show and the pixel buffer that saving writes out.
        const Outline expected = EngineOutline(source, textpic::kBack, textpic::kEdge, corners);
        QCOMPARE(Text(picDest()), Text(expected.result));
        QCOMPARE(Text(state.PixelBuffer), Text(expected.buffer));
        QCOMPARE(state.ImageWidth, 4);
        QCOMPARE(state.ImageHeight, 3);
        QCOMPARE(buttons(), QStringLiteral("111"));
        ImageWindow* rakune = frm->frmRakune();
        QVERIFY(rakune->isVisible());
        QCOMPARE(rakune->windowTitle(), QStringLiteral("処理後画像"));
        QCOMPARE(rakune->size(), QSize(4, 3));
        QCOMPARE(rakune->box().geometry(), QRect(0, 0, 4, 3));
        QCOMPARE(rakune->frameGeometry().topLeft(), mainCorner() + QPoint(70, 250));
    }

    void resultClearedAhead_data()
    {
        QTest::addColumn<QSize>("earlier"); // a picture run before, or none
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("byTheLoad"); // whether the load clears the new result
        QTest::addColumn<bool>("byTheClick");
        QTest::addRow("16 megapixels, the first picture")
            << QSize() << QSize(4096, 4096) << true << false;
        QTest::addRow("16 megapixels after a smaller result")
            << QSize(5, 3) << QSize(4096, 4096) << true << false;
        QTest::addRow("just under 16 megapixels: the click clears")
            << QSize() << QSize(4096, 4095) << false << true;
        QTest::addRow("the same size again: nothing to clear")
            << QSize(4096, 4096) << QSize(4096, 4096) << false << false;
    }

    // A large picture of a new size has its result picture sized and cleared while it loads,
    // beside the decoding, so that the first click does not wait for that memory: the result
    // window then shows the cleared picture until the passes draw into it, and the passes draw
    // the same result as into a picture the click clears.
    void resultClearedAhead()
    {
        QFETCH(QSize, earlier);
        QFETCH(QSize, size);
        QFETCH(bool, byTheLoad);
        QFETCH(bool, byTheClick);
        // White with a few shapes; the rows differ, so a picture left from before would show.
        const auto picture = [](QSize s) {
            PictureSurface p(s.width(), s.height());
            std::fill_n(p.data(), std::size_t(s.width()) * std::size_t(s.height()), kWhite);
            for (int y = 1; y < s.height(); y += 7)
                for (int x = y % 13; x < s.width(); x += 97)
                    p.setPixel(x, y, ColorValue(0x102030u + std::uint32_t(y % 5)));
            p.setPixel(s.width() / 2, s.height() - 1, 0x102030u); // on the bottom row too
            return p;
        };
        state.EdgeColor = textpic::kEdge;
        frm->setEventBudget({}); // the program's own: an event round at every point is 16 million
        if (earlier.isValid())
            loadAndRun(writePicture("earlier.bmp", picture(earlier)));
        const PictureSurface source = picture(size);
        const QString file = writePicture("large.bmp", source);
        QStringList work;
        frm->setWorkHookForTesting([&work](FrmMain::CommandWork w) {
            work << QString::fromLatin1(
                QMetaEnum::fromType<FrmMain::CommandWork>().valueToKey(int(w)));
        });
        const Size before = frm->frmRakune() ? picDest().size() : Size {};

        load(file);

        QCOMPARE(work, QStringList { "Decode" });
        QCOMPARE(buttons(), QStringLiteral("110"));
        QVERIFY(!frm->frmRakune()->isVisible());
        // The earlier result is untouched until the start command: the picture waits beside it.
        QCOMPARE(picDest().size(), before);
        work.clear();
        const ColorValue back = frm->frmRakune()->box().backColor();
        bool clearedAtStart = false, seen = false;
        connect(frm->frmRakune(), &QWidget::windowTitleChanged, [&] {
            if (std::exchange(seen, true))
                return;
            // The first caption that is shown comes long before the horizontal pass reaches the
            // bottom row: there the picture is still the cleared one.
            const PictureSurface& shown = picDest();
            const ColorValue* p = shown.row(shown.height() - 1);
            clearedAtStart = shown.size() == source.size()
                && std::all_of(p, p + shown.width(), [back](ColorValue c) { return c == back; });
        });

        frm->cmdRakune->click();

        QCOMPARE(work, byTheClick ? QStringList { "SizeResult" } : QStringList {});
        QCOMPARE(clearedAtStart, byTheLoad || byTheClick);
        QCOMPARE(buttons(), QStringLiteral("111"));
        const Outline expected = EngineOutline(source, kWhite, textpic::kEdge, true);
        QVERIFY(SameSurface(picDest(), expected.result));
        QVERIFY(testfiles::Pixels(state.PixelBuffer) == testfiles::Pixels(expected.buffer.view()));
        QCOMPARE(state.ImageWidth, size.width());
        QCOMPARE(state.ImageHeight, size.height());
    }

    void runTwice()
    {
        const PictureSurface source = Pic({ ".#.", "..." });
        load(writePicture("p.bmp", source));
        state.EdgeColor = textpic::kEdge;
        frm->cmdRakune->click();
        const QString first = Text(picDest());
        QCOMPARE(state.PixelBuffer.height(), 2);
        QCOMPARE(state.PixelBuffer.width(), 3);

        // Both windows are moved between the runs. The second run has to put the result window
        // back at its offset from the main window's new place, and not leave it at 500,10.
        frm->move(frm->pos() + QPoint(40, 30));
        frm->frmRakune()->move(500, 10);
        frm->cmdRakune->click();

        QCOMPARE(Text(picDest()), first);
        // The buffer and the picture on show must agree after a repeated run as well; leftovers of
        // the first run in either would make them differ.
        QCOMPARE(Text(state.PixelBuffer), first);
        QCOMPARE(frm->frmRakune()->frameGeometry().topLeft(), mainCorner() + QPoint(70, 250));
        QCOMPARE(buttons(), QStringLiteral("111"));
    }

    // The zoom keys work in the middle of a run, in either window, and change neither the run's
    // result nor the captions; the result window stays in step with the source window.
    void zoomDuringARun()
    {
        const PictureSurface source = Pic({ "......", ".#....", "...#..", "......" });
        load(writePicture("p.bmp", source));
        state.EdgeColor = textpic::kEdge;
        frm->cmdRakune->click();
        // The outcome of an undisturbed run, which the zoomed run has to reproduce exactly.
        const QString alone = Text(picDest());

        QStringList titles;
        int zoomedAt = -1;
        ImageWindow* rakune = frm->frmRakune();
        connect(rakune, &QWidget::windowTitleChanged, [&](const QString& t) {
            titles << t;
            // Only the first progress caption triggers the keys. zoomedAt is set before they are
            // sent, so a title change caused by them cannot start a second round. keyClick()
            // delivers at once, which puts the zoom in the middle of the run.
            if (zoomedAt < 0 && t.startsWith(QStringLiteral("ラクネ中..."))) {
                zoomedAt = int(titles.size());
                rakune->activateWindow();
                QTest::keyClick(rakune, Qt::Key_Plus, Qt::ControlModifier);
                QTest::keyClick(rakune, Qt::Key_Plus, Qt::ControlModifier);
            }
        });
        frm->cmdRakune->click();
        QVERIFY(zoomedAt > 0);
        // Two presses of the plus key lead to 3:1. The 6 by 4 picture then needs a window of 18 by
        // 12, while the pixels compared below remain unscaled.
        QCOMPARE(frm->zoom(), (Zoom { 3, 1 }));
        QCOMPARE(rakune->box().zoom(), frm->zoom());
        QCOMPARE(frm->frmPreview()->box().zoom(), frm->zoom());
        QCOMPARE(rakune->size(), QSize(18, 12));
        QCOMPARE(Text(picDest()), alone);
        QCOMPARE(Text(state.PixelBuffer), alone);
        QCOMPARE(titles.constLast(), QStringLiteral("処理後画像"));
        QCOMPARE(buttons(), QStringLiteral("111"));
    }

    void colourChangedMidRun_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<ColorValue>("colour");
        QTest::addRow("edge colour") << false << textpic::kGreen;
        QTest::addRow("background colour") << true << textpic::kShape;
    }

    // The picture windows' menu

    // Each picture window's menu lists the zoom commands and its clipboard command, each with the
    // keys that do the same.
    void pictureMenus_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("entries");
        const QStringList zoom { "拡大\tCtrl++", "縮小\tCtrl+-", "実際のサイズ\tCtrl+0", "-" };
        QTest::addRow("source window") << "frmPreview" << zoom + QStringList { "貼り付け\tCtrl+V" };
        QTest::addRow("result window") << "frmRakune" << zoom + QStringList { "コピー\tCtrl+C" };
    }

    void pictureMenus()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, entries);
        loadAndRun(writePicture("p.bmp", Pic({ "...", ".#." })));
        ImageWindow* w
            = window == QLatin1String("frmPreview") ? frm->frmPreview() : frm->frmRakune();
        // The keys are shown also where the desktop leaves them out of context menus.
        QCoreApplication::setAttribute(Qt::AA_DontShowShortcutsInContextMenus);
        QMenu* menu = OpenMenu(*w);
        const QStringList shown = menu ? Entries(*menu) : QStringList();
        QCoreApplication::setAttribute(Qt::AA_DontShowShortcutsInContextMenus, false);
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->parentWidget(), w);
        QCOMPARE(shown, entries);
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(!menu->isVisible());
    }

    // An entry chosen in the menu does what its keys do, from the same state: a run's result at
    // 2× with another picture on the clipboard, where each of them changes something.
    void menuEntriesAsTheirKeys_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addRow("zoom in, source window")
            << "frmPreview"
            << "zoomIn" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
        QTest::addRow("zoom in as Ctrl+=, result window")
            << "frmRakune"
            << "zoomIn" << QKeySequence(Qt::CTRL | Qt::Key_Equal);
        QTest::addRow("zoom out, result window")
            << "frmRakune"
            << "zoomOut" << QKeySequence(Qt::CTRL | Qt::Key_Minus);
        QTest::addRow("actual size, source window")
            << "frmPreview"
            << "actualSize" << QKeySequence(Qt::CTRL | Qt::Key_0);
        QTest::addRow("copy, result window") << "frmRakune"
                                             << "copy" << QKeySequence(Qt::CTRL | Qt::Key_C);
        QTest::addRow("paste, source window") << "frmPreview"
                                              << "paste" << QKeySequence(Qt::CTRL | Qt::Key_V);
    }

    void menuEntriesAsTheirKeys()
    {
        QFETCH(QString, window);
        QFETCH(QString, entry);
        QFETCH(QKeySequence, keys);
        const QString picture = writePicture("p.bmp", Pic({ "....", ".#..", "...." }));
        const PictureSurface other = Pic({ "g.", ".#" });
        const auto setUp = [&] {
            load(picture);
            frm->cmdRakune->click();
            frm->frmPreview()->command(PictureCommand::ActualSize)->trigger();
            frm->frmPreview()->command(PictureCommand::ZoomIn)->trigger();
            QGuiApplication::clipboard()->setImage(uitest::ImageOf(other));
        };
        const auto outcome = [&] {
            return QStringList {
                QStringLiteral("zoom %1/%2").arg(frm->zoom().up).arg(frm->zoom().down),
                Text(picSrc()), ClipboardPicture(),
                frm->frmRakune()->isVisible() ? "result shown" : "result hidden"
            };
        };
        const auto target = [&] {
            return window == QLatin1String("frmPreview") ? frm->frmPreview() : frm->frmRakune();
        };

        setUp();
        const QStringList before = outcome();
        target()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(target()));
        QTest::keySequence(target(), keys);
        const QStringList byKeys = outcome();
        QVERIFY2(byKeys != before, qPrintable(byKeys.join(QLatin1Char('|'))));

        setUp();
        QCOMPARE(outcome(), before);
        QMenu* menu = OpenMenu(*target());
        QVERIFY(menu);
        QAction* action = target()->findChild<QAction*>(entry);
        QVERIFY(action && menu->actions().contains(action));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        QVERIFY(!menu->isVisible());
        QCOMPARE(outcome(), byKeys);
    }

    // An entry that would do nothing is disabled, and with it its keys: zoom at its ends, copy
    // without a completed run's result, paste without a picture on the clipboard, and copy and
    // paste while a command is in progress (zoom goes on working there). The commands set them
    // again when they end.
    void menuEntriesEnabled_data()
    {
        QTest::addColumn<QString>("during"); // source and result window: see Enabled()
        QTest::addColumn<QString>("after"); // once the command has ended
        QTest::addRow("a picture on the clipboard") << "110-1 1101-"
                                                    << "";
        QTest::addRow("a file on the clipboard") << "110-1 1101-"
                                                 << "";
        QTest::addRow("text on the clipboard") << "110-0 1101-"
                                               << "";
        QTest::addRow("nothing on the clipboard") << "110-0 1101-"
                                                  << "";
        QTest::addRow("at the largest zoom") << "011-1 0111-"
                                             << "";
        QTest::addRow("at the smallest zoom") << "101-1 1011-"
                                              << "";
        QTest::addRow("loaded, no run yet") << "110-1 1100-"
                                            << "";
        QTest::addRow("during a run") << "110-0 1100-"
                                      << "110-1 1101-";
        QTest::addRow("in the save dialog") << "110-0 1100-"
                                            << "110-1 1101-";
        QTest::addRow("in the open dialog") << "110-0 1100-"
                                            << "110-1 1100-";
    }

    void menuEntriesEnabled()
    {
        QFETCH(QString, during);
        QFETCH(QString, after);
        const QByteArray situation = QTest::currentDataTag();
        const QString picture = writePicture("p.bmp", Pic({ "...", ".#." }));
        load(picture);
        if (situation != "loaded, no run yet")
            frm->cmdRakune->click();
        auto* data = new QMimeData;
        if (situation == "a file on the clipboard")
            data->setUrls({ QUrl::fromLocalFile(picture) });
        else if (situation == "text on the clipboard")
            data->setText(QStringLiteral("text"));
        else if (situation != "nothing on the clipboard")
            data->setImageData(uitest::ImageOf(Pic({ "g." })));
        QGuiApplication::clipboard()->setMimeData(data);
        ImageWindow* preview = frm->frmPreview();
        ImageWindow* rakune = frm->frmRakune();
        const auto enabled = [&] { return Enabled(preview) + QLatin1Char(' ') + Enabled(rakune); };
        for (int i = 0; i < 20; ++i) {
            if (situation == "at the largest zoom")
                QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier);
            if (situation == "at the smallest zoom")
                QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier);
        }

        QString seen = enabled();
        const auto look = [&] { seen = enabled(); };
        if (situation == "during a run") {
            connect(rakune, &QWidget::windowTitleChanged, this, [&](const QString& title) {
                if (title.startsWith(QStringLiteral("ラクネ中...")))
                    look();
            });
            frm->cmdRakune->click();
        } else if (situation == "in the save dialog") {
            dialogs->cancel(Kind::Save, look);
            frm->cmdSave->click();
        } else if (situation == "in the open dialog") {
            dialogs->cancel(Kind::Open, look);
            frm->cmdLoad->click();
        }
        QCOMPARE(seen, during);
        QCOMPARE(enabled(), after.isEmpty() ? during : after);
    }

    // A click on a menu entry while a command's work runs is handled once the command has ended,
    // as any click is: paste, chosen in a menu that was open when a load began, loads its picture
    // after that load and not inside it.
    void menuWaitsForCommandWork()
    {
#ifndef RAKUNE_WINDOW_SYSTEM_INPUT
        QSKIP("needs Qt's platform interface to queue a click (the package qt6-base-private-dev)");
#endif
        const PictureSurface first = Pic({ "#.", ".." });
        const PictureSurface second = Pic({ "...", ".#." });
        const PictureSurface pasted = Pic({ "g.", ".#" });
        load(writePicture("first.bmp", first));
        const QString secondFile = writePicture("second.bmp", second);
        QGuiApplication::clipboard()->setImage(uitest::ImageOf(pasted));
        ImageWindow* preview = frm->frmPreview();
        QMenu* menu = OpenMenu(*preview);
        QVERIFY(menu);
        QAction* paste = preview->command(PictureCommand::Paste);
        QVERIFY(paste->isEnabled());
        const UserClick click(menu, menu->actionGeometry(paste).center());
        QString during;
        WorkMeddler meddler(*frm, FrmMain::CommandWork::Decode, [&] {
            click.queue();
            QMetaObject::invokeMethod(
                frm.get(),
                [&] {
                    during = Text(picSrc()) + Enabled(preview);
                    meddler.handled = true;
                },
                Qt::QueuedConnection);
        });

        QVERIFY(frm->loadFile(secondFile));
        QVERIFY(meddler.sawHandled);
        QCOMPARE(during, Text(first) + QStringLiteral("110-0"));
        QCOMPARE(Text(picSrc()), Text(second));
        QTRY_COMPARE(Text(picSrc()), Text(pasted));
        QVERIFY(!menu->isVisible());
    }

    // A colour chosen while the passes run is used from their next read of it: here from the
    // vertical pass's second column on.
    void colourChangedMidRun()
    {
        QFETCH(bool, background);
        QFETCH(ColorValue, colour);
        const PictureSurface source = Pic({ ".....", ".#...", "...#.", ".....", "#...." });
        load(writePicture("p.bmp", source));
        state.EdgeColor = textpic::kEdge;
        // In a picture 5 wide the vertical pass starts at 50 % and gains 50 / 4 = 12.5 a column,
        // so 62 % is shown at its second column.
        const QString trigger = QStringLiteral("ラクネ中... 62%");
        QPushButton* button = background ? frm->cmdBCChange : frm->cmdFCChange;
        bool fired = false;
        connect(frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) {
            if (t == trigger && !fired) {
                fired = true;
                // Queued, because the slot runs inside the title change: the click waits for the
                // next event round of the run, just as a user's click would.
                QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
            }
        });
        QString during;
        // The callback runs while the colour dialog is open. It notes six digits: the three
        // command buttons, which are off during a run, then both colour buttons and the corner
        // box, which stay usable.
        dialogs->chooseColor(colour, [&] {
            during = buttons() + (frm->cmdBCChange->isEnabled() ? "1" : "0")
                + (frm->cmdFCChange->isEnabled() ? "1" : "0")
                + (frm->chkKadotori->isEnabled() ? "1" : "0");
        });

        frm->cmdRakune->click();

        QVERIFY(fired);
        QCOMPARE(during, QStringLiteral("000111"));
        // The dialog must start from the colour that was valid up to then, not from the one chosen
        // in it.
        QCOMPARE(dialogs->last().color.color, background ? textpic::kBack : textpic::kEdge);
        WorkingState change;
        // Repeats the change without a window: the host arms at the same caption and changes the
        // colour at the event point after it, which matches the queued click above.
        ChangingHost host(trigger.toStdString(),
            [&] { (background ? change.BackgroundColor : change.EdgeColor) = colour; });
        Outline expected;
        {
            change.BackgroundColor = textpic::kBack;
            change.EdgeColor = textpic::kEdge;
            change.ImageWidth = source.width();
            change.ImageHeight = source.height();
            change.PixelBuffer.recreate(source.size());
            expected.result = PictureSurface(source.width(), source.height());
            // colors() is called once, before the passes begin, and yet the host's change has to
            // take effect. What it returns must therefore lead back to the fields of `change`,
            // unlike the fixed pair in EngineOutline().
            RunOutlinePasses(
                source, expected.result, change.PixelBuffer, change.colors(), host, true);
        }
        const Outline unchanged = EngineOutline(source, textpic::kBack, textpic::kEdge, true);
        // Guards the comparison itself: if the new colour made no difference to this picture, the
        // checks below would pass even with the change ignored.
        QVERIFY(!SameSurface(expected.result, unchanged.result));
        QCOMPARE(Text(picDest()), Text(expected.result));
        QCOMPARE(Text(state.PixelBuffer), Text(change.PixelBuffer));
        QCOMPARE(background ? state.BackgroundColor : state.EdgeColor, colour);
        QCOMPARE((background ? frm->picBackColor : frm->picRakuneColor)->backColor(), colour);
        QCOMPARE(buttons(), QStringLiteral("111"));
    }

    void closeDuringRun_data()
    {
        QTest::addColumn<bool>("inColourDialog");
        QTest::addRow("while the passes run") << false;
        QTest::addRow("while the colour dialog opened during the run is shown") << true;
    }

    void closeDuringRun()
    {
        QFETCH(bool, inColourDialog);
        load(writePicture("p.bmp", Pic({ ".....", ".#...", "...#.", "....." })));
        state.EdgeColor = textpic::kEdge;
        // Counts how often the window unloads; a close during a run must lead to exactly one,
        // although the run is still on the stack at that moment.
        QSignalSpy unloaded(frm.get(), &FrmMain::unloaded);
        bool fired = false;
        connect(frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) {
            if (t == QStringLiteral("ラクネ中... 62%") && !fired) {
                fired = true;
                // Both ways wait for the next event round. Either the window is closed directly
                // from there, or a colour dialog opens first and is still on show when the window
                // closes.
                if (inColourDialog)
                    QMetaObject::invokeMethod(
                        frm->cmdBCChange, &QPushButton::click, Qt::QueuedConnection);
                else
                    QTimer::singleShot(0, frm.get(), [&] { frm->close(); });
            }
        });
        if (inColourDialog)
            dialogs->chooseColor(textpic::kBlue, [&] { frm->close(); });

        frm->cmdRakune->click();

        QVERIFY(fired);
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(frm->isUnloaded());
        QVERIFY(!frm->isVisible());
        QVERIFY(!frm->frmPreview()->isVisible() && frm->frmPreview()->isUnloaded());
        QVERIFY(!frm->frmRakune()->isVisible() && frm->frmRakune()->isUnloaded());
        // The run stopped at its next event round: its last steps never ran.
        QCOMPARE(frm->frmRakune()->windowTitle(), QStringLiteral("ラクネ中... 62%"));
        // The run had switched the three buttons off, and since it breaks off they are not
        // switched on again.
        QCOMPARE(buttons(), QStringLiteral("000"));
        // A colour answered after the window closed is not taken.
        QCOMPARE(state.BackgroundColor, textpic::kBack);
        // The count is the same in both rows, so closing gives up the dialogs once, whether one is
        // open or not.
        QCOMPARE(dialogs->abandonCount(), 1);
    }

    // Save

    void saveNew()
    {
        const QString picture = writePicture("p.bmp", Pic({ ".#.", "..." }));
        state.EdgeColor = textpic::kEdge;
        loadAndRun(picture);
        const QString target = path("out.bmp");
        dialogs->choose(Kind::Save, target);
        // Collected on the main window this time: saving shows its progress in that title and not
        // in the result window's.
        QStringList titles;
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });

        frm->cmdSave->click();

        const FileRequest& asked = dialogs->last().file;
        QCOMPARE(asked.mode, FileRequest::Mode::Save);
        const QList<FilterPair> pairs { { "すべてのファイル (*.*)", "*.*" },
            { "ビットマップ ファイル (*.bmp)", "*.bmp" } };
        QCOMPARE(asked.filters, pairs);
        // The index counts from 1: in a list of two entries, 2 can only be the bitmap filter.
        QCOMPARE(asked.filterIndex, 2);
        QCOMPARE(asked.flags, 4);
        // Before the first save the dialog offers the path of the loaded picture, because loading
        // and saving share one remembered name.
        QCOMPARE(asked.initialName, picture);
        QCOMPARE(titles, QStringList({ "ファイルの保存中...", "ラクネ ver.1.0" }));
        QCOMPARE(buttons(), QStringLiteral("111"));
        // Qt's reader sees the result picture in the file.
        QImage written(target);
        QCOMPARE(written.size(), QSize(3, 2));
        QCOMPARE(written.convertToFormat(QImage::Format_RGB32), uitest::ImageOf(picDest()));
        // 54 bytes of headers, then two rows: 3 pixels of 3 bytes are 9, padded to 12, which makes
        // 78 bytes in all.
        QCOMPARE(ReadAll(target).size(), 54 + 2 * 12);
    }

    void saveOverExisting_data()
    {
        QTest::addColumn<MessageAnswer>("answer");
        QTest::addRow("Yes") << MessageAnswer::Yes;
        QTest::addRow("No") << MessageAnswer::No;
    }

    void saveOverExisting()
    {
        QFETCH(MessageAnswer, answer);
        loadAndRun(writePicture("p.bmp", Pic({ ".#.", "..." })));
        const QString target = path("old.bmp");
        // Longer than the 78 bytes of the new file, so that remains of the old contents after the
        // new ones would show in the size.
        const QByteArray old(200, 'x');
        QVERIFY(testfiles::WriteFile(target, old));
        // The file dialog is scripted first and the question second, in the order in which the
        // save command asks.
        dialogs->choose(Kind::Save, target);
        dialogs->answer(answer);
        QStringList titles;
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });

        frm->cmdSave->click();

        const MessageRequest& question = dialogs->last().message;
        QCOMPARE(question.title, QStringLiteral("上書きしますか？"));
        // The question has four lines: the path, the notice that the file exists, an empty line
        // and the question itself, which also serves as the title.
        QCOMPARE(question.text.split(QLatin1Char('\n')),
            QStringList({ target, " このファイルは既に存在しています。", "", "上書きしますか？" }));
        QCOMPARE(question.buttons, MessageRequest::Buttons::YesNo);
        QVERIFY(question.warningIcon);
        QCOMPARE(buttons(), QStringLiteral("111"));
        if (answer == MessageAnswer::Yes) {
            QCOMPARE(ReadAll(target).size(), 54 + 2 * 12);
            QCOMPARE(
                QImage(target).convertToFormat(QImage::Format_RGB32), uitest::ImageOf(picDest()));
            QCOMPARE(titles, QStringList({ "ファイルの保存中...", "ラクネ ver.1.0" }));
        } else {
            QCOMPARE(ReadAll(target), old);
            // Without consent the save ends before the caption changes, so not even the progress
            // text appears.
            QCOMPARE(titles, QStringList());
        }
    }

    void saveTwiceSameBytes()
    {
        loadAndRun(writePicture("p.bmp", Pic({ "..#..", "#....", "....." })));
        dialogs->choose(Kind::Save, path("a.bmp"));
        frm->cmdSave->click();
        // The second save replaces the file of the first, which is why it needs an answer; the
        // third goes to a new name and needs none. Equal bytes show that the output doesn't depend
        // on a file that was there before.
        dialogs->choose(Kind::Save, path("a.bmp"));
        dialogs->answer(MessageAnswer::Yes);
        frm->cmdSave->click();
        dialogs->choose(Kind::Save, path("b.bmp"));
        frm->cmdSave->click();
        QCOMPARE(ReadAll(path("a.bmp")), ReadAll(path("b.bmp")));
        // The last file dialog, the one for b.bmp, already offered the name used by the save
        // before it.
        QCOMPARE(dialogs->asked().last().file.initialName, path("a.bmp"));
    }

    void saveCancel()
    {
        loadAndRun(writePicture("p.bmp", Pic({ ".#.", "..." })));
        // The folder is listed before the command, so that an empty or temporary file left by a
        // cancelled save would be seen.
        const QStringList before = QDir(dir->path()).entryList(QDir::Files);
        dialogs->cancel(Kind::Save);
        QStringList titles;
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });

        frm->cmdSave->click();

        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), before);
        QCOMPARE(titles, QStringList());
        QCOMPARE(buttons(), QStringLiteral("111"));
    }

    void saveFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // %1: the test's folder
        QTest::addRow("existing read-only file, answered Yes")
            << "read-only" << QStringLiteral("アクセスが許可されていません");
        QTest::addRow("folder that does not exist")
            << "no folder" << QStringLiteral("フォルダー '%1/missing' がありません");
        QTest::addRow("name of a folder") << "folder" << QStringLiteral("フォルダーです");
    }

    // The old file stays as it was, no partial file is left, the failure is shown and the caption
    // comes back.
    void saveFailure()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        loadAndRun(writePicture("p.bmp", Pic({ ".#.", "..." })));
        QString target;
        if (kind == "read-only") {
            target = path("locked.bmp");
            QVERIFY(testfiles::WriteFile(target, "old contents"));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
        } else if (kind == "no folder") {
            target = path("missing/out.bmp");
        } else {
            target = path("folder");
            QVERIFY(QDir(dir->path()).mkdir("folder"));
        }
        const QStringList before
            = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        dialogs->choose(Kind::Save, target);
        if (kind == "read-only")
            dialogs->answer(MessageAnswer::Yes);
        bool busyAtMessage = true;
        dialogs->answer(
            MessageAnswer::Ok, [&] { busyAtMessage = QApplication::overrideCursor() != nullptr; });
        QStringList titles;
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });

        frm->cmdSave->click();

        QVERIFY(!busyAtMessage);
        const MessageRequest& message = dialogs->last().message;
        QCOMPARE(message.title, QStringLiteral("ラクネ"));
        QCOMPARE(message.text, QStringLiteral("画像の保存に失敗しました。"));
        QCOMPARE(message.detail,
            QStringLiteral("ファイル: %1\n理由: %2").arg(target, reason.arg(dir->path())));
        QCOMPARE(message.buttons, MessageRequest::Buttons::Ok);
        QVERIFY(message.warningIcon);
        QCOMPARE(titles, QStringList({ "ファイルの保存中...", "ラクネ ver.1.0" }));
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));
        QCOMPARE(buttons(), QStringLiteral("111"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        if (kind == "read-only")
            QCOMPARE(ReadAll(target), QByteArray("old contents"));
    }

    void saveNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("existing");
        QTest::addRow("Japanese name") << "結果 画像.bmp"
                                       << "結果 画像.bmp" << false;
        QTest::addRow("Japanese name, replaced") << "結果 画像.bmp"
                                                 << "結果 画像.bmp" << true;
        QTest::addRow("no extension") << "result"
                                      << "result" << false;
        // One trailing slash is dropped before the file is written, so this must produce a file
        // and not fail on a folder name.
        QTest::addRow("one trailing slash") << "out.bmp/"
                                            << "out.bmp" << false;
    }

    void saveNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, existing);
        loadAndRun(writePicture("p.bmp", Pic({ ".#.", "..." })));
        // A folder of its own keeps the source picture p.bmp out of the listing below, which must
        // contain the written file and nothing else.
        QDir folder(dir->filePath("out"));
        QVERIFY(folder.mkpath("."));
        if (existing)
            QVERIFY(testfiles::WriteFile(folder.filePath(written), QByteArray(300, 'x')));
        dialogs->choose(Kind::Save, folder.filePath(typed));
        if (existing)
            dialogs->answer(MessageAnswer::Yes);

        frm->cmdSave->click();

        // The first line of the question has to name the file that is really going to be replaced.
        if (existing)
            QCOMPARE(dialogs->last().message.text.section(QLatin1Char('\n'), 0, 0),
                folder.filePath(written));
        // Exactly one entry may remain: no temporary file, no second spelling of the name and no
        // added extension.
        QCOMPARE(
            folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { written });
        QCOMPARE(ReadAll(folder.filePath(written)).size(), 54 + 2 * 12);
    }

    void fileExists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        // FileExists() changes the path it is given, so each row also states what must be left in
        // the variable afterwards.
        QTest::addColumn<QString>("after");
        QTest::addRow("empty path") << "" << false << "";
        QTest::addRow("file") << "a.bmp" << true << "a.bmp";
        QTest::addRow("no such file") << "none.bmp" << false << "none.bmp";
        QTest::addRow("folder") << "folder" << false << "folder";
        QTest::addRow("folder with a trailing slash") << "folder/" << false << "folder";
        // A trailing backslash is dropped as a slash is, and the answer then holds for the
        // shortened name.
        QTest::addRow("file with a trailing backslash") << "a.bmp\\" << true << "a.bmp";
        QTest::addRow("missing file with a trailing backslash") << "x.bmp\\" << false << "x.bmp";
        // Only one separator is removed. The name still ends in a backslash after that, and no
        // such file exists.
        QTest::addRow("two trailing backslashes") << "a.bmp\\\\" << false << "a.bmp\\";
        // Being there is enough: the answer must not depend on whether the file can be opened, or
        // a save would go ahead without asking.
        QTest::addRow("file nobody may read") << "unreadable.bmp" << true << "unreadable.bmp";
        // The link occupies the name although its target is missing, so it counts as existing.
        QTest::addRow("link to nothing") << "dangling" << true << "dangling";
    }

    void fileExists()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(QString, after);
        QVERIFY(testfiles::WriteFile(path("a.bmp"), "a"));
        QVERIFY(testfiles::WriteFile(path("unreadable.bmp"), "u"));
        QVERIFY(::chmod(QFile::encodeName(path("unreadable.bmp")).constData(), 0) == 0);
        QVERIFY(QDir(dir->path()).mkdir("folder"));
        QVERIFY(QFile::link(path("nowhere"), path("dangling")));
        // The empty path is passed as it is, because path() would turn it into a path inside the
        // temporary folder.
        QString p = name.isEmpty() ? QString() : path(name);
        QCOMPARE(modRakune::FileExists(p), exists);
        QCOMPARE(p, after.isEmpty() ? QString() : path(after));
    }

    // Colours

    void colourCommands_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("cancel");
        QTest::addRow("background, red chosen") << true << false;
        QTest::addRow("background, cancelled") << true << true;
        QTest::addRow("edge, red chosen") << false << false;
        QTest::addRow("edge, cancelled") << false << true;
    }

    void colourCommands()
    {
        QFETCH(bool, background);
        QFETCH(bool, cancel);
        // State and colour box are set together to a known start, green and blue. Two different
        // colours show at once if a button acts on the wrong one.
        state.BackgroundColor = textpic::kGreen;
        frm->picBackColor->setBackColor(textpic::kGreen);
        state.EdgeColor = textpic::kBlue;
        frm->picRakuneColor->setBackColor(textpic::kBlue);
        if (cancel)
            dialogs->cancel(Kind::Color);
        else
            dialogs->chooseColor(0x000000FF);

        (background ? frm->cmdBCChange : frm->cmdFCChange)->click();

        const ColorRequest& asked = dialogs->last().color;
        QCOMPARE(asked.flags, 3);
        QCOMPARE(asked.color, background ? textpic::kGreen : textpic::kBlue);
        // At most one of the two colours may change, and only if the dialog was not cancelled; the
        // other one is checked as well, so that a mix-up does not go unnoticed.
        const ColorValue expectedBack = background && !cancel ? 0x000000FF : textpic::kGreen;
        const ColorValue expectedEdge = !background && !cancel ? 0x000000FF : textpic::kBlue;
        QCOMPARE(state.BackgroundColor, expectedBack);
        QCOMPARE(frm->picBackColor->backColor(), expectedBack);
        QCOMPARE(state.EdgeColor, expectedEdge);
        QCOMPARE(frm->picRakuneColor->backColor(), expectedEdge);
    }

    void colourAndLoad()
    {
        // A chosen background colour holds only until the next load: the picture's top-left pixel
        // replaces the blue, and the dialog then starts from that colour.
        dialogs->chooseColor(textpic::kBlue);
        frm->cmdBCChange->click();
        QCOMPARE(dialogs->last().color.color, kWhite); // the start-up default
        load(writePicture("p.bmp", Pic({ "e..", "..." })));
        QCOMPARE(state.BackgroundColor, textpic::kEdge);
        dialogs->cancel(Kind::Color);
        frm->cmdBCChange->click();
        QCOMPARE(dialogs->last().color.color, textpic::kEdge);
        QCOMPARE(frm->picBackColor->backColor(), textpic::kEdge);
    }

    // Work beside the event rounds: decoding, writing, and clearing the result picture of a new
    // size run on a worker thread. The hook holds the work back until the UI thread has handled
    // what the worker queued, so these tests fail (after a long wait) if nothing is processed.

    void commandWorkWithEvents_data()
    {
        QTest::addColumn<FrmMain::CommandWork>("work");
        QTest::addColumn<QString>("clicked"); // the button clicked while the work runs
        QTest::addColumn<QString>("buttonsMeanwhile");
        QTest::addRow("colour during a load") << FrmMain::CommandWork::Decode << "cmdFCChange"
                                              << "100";
        // The load button stays enabled while the picture is decoded: a click on it starts the
        // next load once this one has ended. The start button is disabled until the load has
        // ended: a click on it then does nothing, as it looked.
        QTest::addRow("load during a load") << FrmMain::CommandWork::Decode << "cmdLoad"
                                            << "100";
        QTest::addRow("start during a load, which does nothing")
            << FrmMain::CommandWork::Decode << "cmdRakune"
            << "100";
        QTest::addRow("colour during a load that fails")
            << FrmMain::CommandWork::Decode << "cmdFCChange"
            << "100";
        QTest::addRow("colour during the first run's clearing")
            << FrmMain::CommandWork::SizeResult << "cmdFCChange"
            << "000";
        QTest::addRow("colour during a save") << FrmMain::CommandWork::Write << "cmdFCChange"
                                              << "000";
    }

    // A button clicked while the work runs is handled after the command, in the order one thread
    // would give: the load's picture is up (or its failure message has been answered), the save's
    // title and buttons are back, and a click during the first run's clearing comes at the first
    // event round of the passes. A click on a button that was disabled then does nothing.
    // Meanwhile the windows go on processing events, with the busy cursor and the buttons of the
    // step in progress; nothing else starts a load; the results are those of the plain order, and
    // no busy cursor is over the dialog the click opens.
    void commandWorkWithEvents()
    {
#ifndef RAKUNE_WINDOW_SYSTEM_INPUT
        QSKIP("needs Qt's platform interface to queue a click (the package qt6-base-private-dev)");
#endif
        QFETCH(FrmMain::CommandWork, work);
        QFETCH(QString, clicked);
        QFETCH(QString, buttonsMeanwhile);
        const bool fails = QByteArray(QTest::currentDataTag()).contains("fails");
        const PictureSurface source = Pic({ ".....", ".#...", "...#.", "....." });
        const QString picture = writePicture("p.bmp", source);
        QString notPicture = path("notes.bmp");
        {
            QFile f(notPicture);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("plain text") > 0);
        }
        state.EdgeColor = textpic::kEdge;
        if (work != FrmMain::CommandWork::Decode)
            load(picture);
        if (work == FrmMain::CommandWork::Write)
            frm->cmdRakune->click();
        const Outline before = EngineOutline(source, textpic::kBack, textpic::kEdge, true);

        dialogs->clearAsked();
        const UserClick click(frm->findChild<QPushButton*>(clicked));
        QString during;
        bool busyCursor = false, refused = false;
        WorkMeddler meddler(*frm, work, [&] {
            click.queue();
            // Handled in the wait's next round, after the click if that were taken then.
            QMetaObject::invokeMethod(
                frm.get(),
                [&] {
                    during = buttons();
                    busyCursor = QApplication::overrideCursor()
                        && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
                    // Neither a program's click on the load button nor a drop starts a second
                    // load (an open dialog nobody scripted would fail the test).
                    frm->cmdLoad->click();
                    refused = !uitest::Drop(frm.get(), { QUrl::fromLocalFile(picture) });
                    meddler.handled = true;
                },
                Qt::QueuedConnection);
        });
        const QString target = path("out.bmp");
        QPushButton* command = frm->cmdRakune;
        if (work == FrmMain::CommandWork::Decode) {
            dialogs->choose(Kind::Open, fails ? notPicture : picture);
            if (fails)
                dialogs->answer(MessageAnswer::Ok);
            command = frm->cmdLoad;
        } else if (work == FrmMain::CommandWork::Write) {
            dialogs->choose(Kind::Save, target);
            command = frm->cmdSave;
        }
        // What the clicked command finds when it opens its dialog.
        struct Seen
        {
            bool asked = false;
            QString buttons, mainTitle, resultTitle, source;
            bool previewShown = false, busyCursor = false;
            ColorValue background = 0;
            QByteArray file;
        } seen;
        const auto look = [&] {
            seen.asked = true;
            seen.buttons = buttons();
            seen.mainTitle = frm->windowTitle();
            seen.resultTitle = frm->frmRakune() ? frm->frmRakune()->windowTitle() : QString();
            seen.previewShown = frm->frmPreview() && frm->frmPreview()->isVisible();
            seen.source = seen.previewShown ? Text(picSrc()) : QString();
            seen.background = state.BackgroundColor;
            seen.busyCursor = QApplication::overrideCursor() != nullptr;
            seen.file = QFile::exists(target) ? ReadAll(target) : QByteArray();
        };
        const bool nothing = QByteArray(QTest::currentDataTag()).contains("does nothing");
        if (clicked == QLatin1String("cmdLoad"))
            dialogs->cancel(Kind::Open, look);
        else if (!nothing)
            dialogs->chooseColor(textpic::kGreen, look);

        command->click();
        QVERIFY(meddler.sawHandled);
        QCOMPARE(during, buttonsMeanwhile);
        QVERIFY(busyCursor);
        QVERIFY(refused);
        if (nothing) {
            // The click was taken with the command's input: a few rounds more show no effect of it
            // (an open dialog nobody scripted would fail the test).
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(dialogs->asked().size(), 1);
            QCOMPARE(buttons(), QStringLiteral("110"));
            QVERIFY(!frm->frmRakune()->isVisible());
            QCOMPARE(Text(picSrc()), Text(source));
            return;
        }
        // The click waited for a round that takes the user's input (for the start command, the
        // passes' first one).
        if (work != FrmMain::CommandWork::SizeResult)
            QVERIFY(!seen.asked);
        QTRY_VERIFY(seen.asked);

        QVERIFY(!seen.busyCursor);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QList<Kind> kinds;
        for (const ScriptedDialogs::Prompt& p : dialogs->asked())
            kinds << p.kind;
        QList<Kind> order;
        if (work == FrmMain::CommandWork::Decode)
            order << Kind::Open;
        if (work == FrmMain::CommandWork::Write)
            order << Kind::Save;
        if (fails)
            order << Kind::Message;
        order << (clicked == QLatin1String("cmdLoad") ? Kind::Open : Kind::Color);
        QCOMPARE(kinds, order);
        if (clicked == QLatin1String("cmdFCChange")) {
            QCOMPARE(state.EdgeColor, textpic::kGreen);
            QCOMPARE(frm->picRakuneColor->backColor(), textpic::kGreen);
        }
        switch (work) {
        case FrmMain::CommandWork::Decode:
            QCOMPARE(seen.mainTitle, QStringLiteral("ラクネ ver.1.0"));
            if (fails) {
                QCOMPARE(seen.buttons, QStringLiteral("100"));
                QVERIFY(!seen.previewShown);
                break;
            }
            // The load had ended: its picture was up, its background colour taken (the second
            // load has disabled the start button again).
            QCOMPARE(seen.buttons, clicked == QLatin1String("cmdLoad") ? "100" : "110");
            QVERIFY(seen.previewShown);
            QCOMPARE(seen.source, Text(source));
            QCOMPARE(seen.background, textpic::kBack);
            QCOMPARE(frm->frmPreview()->frameGeometry().topLeft(), mainCorner() + QPoint(20, 200));
            break;
        case FrmMain::CommandWork::SizeResult: {
            QCOMPARE(seen.buttons, QStringLiteral("000"));
            QCOMPARE(seen.resultTitle, QStringLiteral("ラクネ中... 0%"));
            QCOMPARE(buttons(), QStringLiteral("111"));
            QCOMPARE(frm->frmRakune()->windowTitle(), QStringLiteral("処理後画像"));
            break;
        }
        case FrmMain::CommandWork::Write: {
            QByteArray expected;
            WriteBitmap(before.buffer, [&](const std::uint8_t* data, std::size_t size) {
                expected.append(reinterpret_cast<const char*>(data), qsizetype(size));
            });
            // The save had ended: its title and buttons were back, its file complete.
            QCOMPARE(seen.mainTitle, QStringLiteral("ラクネ ver.1.0"));
            QCOMPARE(seen.buttons, QStringLiteral("111"));
            QCOMPARE(seen.file, expected);
            QCOMPARE(buttons(), QStringLiteral("111"));
            QCOMPARE(ReadAll(target), expected);
            break;
        }
        }
    }

    void dialogInsideAWait_data()
    {
        QTest::addColumn<FrmMain::CommandWork>("work");
        QTest::addRow("load") << FrmMain::CommandWork::Decode;
        QTest::addRow("first run after a load") << FrmMain::CommandWork::SizeResult;
        QTest::addRow("save") << FrmMain::CommandWork::Write;
    }

    // A press that is no user input (an accessibility tool's, a program's) is handled inside the
    // wait, under its busy cursor: the colour dialog it opens shows the arrow all the same, and
    // the busy cursor is gone once the command has ended.
    void dialogInsideAWait()
    {
        QFETCH(FrmMain::CommandWork, work);
        const QString picture = writePicture("p.bmp", Pic({ "...", ".#.", "..." }));
        if (work != FrmMain::CommandWork::Decode)
            load(picture);
        if (work == FrmMain::CommandWork::Write)
            frm->cmdRakune->click();
        bool busyMeanwhile = false;
        QString atDialog = QStringLiteral("no dialog");
        WorkMeddler meddler(*frm, work, [&] {
            QMetaObject::invokeMethod(
                frm.get(),
                [&] {
                    busyMeanwhile = QApplication::overrideCursor()
                        && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
                    frm->cmdFCChange->click();
                    meddler.handled = true;
                },
                Qt::QueuedConnection);
        });
        QPushButton* command = frm->cmdRakune;
        if (work == FrmMain::CommandWork::Decode) {
            dialogs->choose(Kind::Open, picture);
            command = frm->cmdLoad;
        } else if (work == FrmMain::CommandWork::Write) {
            dialogs->choose(Kind::Save, path("out.bmp"));
            command = frm->cmdSave;
        }
        dialogs->chooseColor(textpic::kGreen, [&] {
            const QCursor* top = QApplication::overrideCursor();
            atDialog = top ? QString::number(int(top->shape())) : QStringLiteral("none");
        });

        command->click();

        QVERIFY(meddler.sawHandled);
        QVERIFY(busyMeanwhile);
        QCOMPARE(atDialog, QString::number(int(Qt::ArrowCursor)));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(state.EdgeColor, textpic::kGreen);
    }

    void clickDuringAFailureWithQtsMessageBox_data()
    {
        QTest::addColumn<FrmMain::CommandWork>("work");
        QTest::addColumn<QString>("message");
        QTest::addRow("load") << FrmMain::CommandWork::Decode << "画像の読み込みに失敗しました。";
        QTest::addRow("save") << FrmMain::CommandWork::Write << "画像の保存に失敗しました。";
    }

    // The same with Qt's own failure message, which is modal (it blocks input to the other
    // windows): a colour click made while the picture was decoded or the file written opens the
    // colour dialog once the message has been answered, and no busy cursor is over either.
    void clickDuringAFailureWithQtsMessageBox()
    {
#ifndef RAKUNE_WINDOW_SYSTEM_INPUT
        QSKIP("needs Qt's platform interface to queue a click (the package qt6-base-private-dev)");
#endif
        QFETCH(FrmMain::CommandWork, work);
        QFETCH(QString, message);
        const QString notPicture = path("notes.bmp");
        QVERIFY(testfiles::WriteFile(notPicture, "plain text"));
        if (work == FrmMain::CommandWork::Write)
            loadAndRun(writePicture("p.bmp", Pic({ ".#.", "..." })));
        PartlyRealDialogs backend(frm.get(), *dialogs, PartlyRealDialogs::Real::Messages);
        frm->cmnDlg.setBackend(&backend);
        const auto scripted = qScopeGuard([this] { frm->cmnDlg.setBackend(dialogs.get()); });
        const UserClick click(frm->cmdFCChange);
        WorkMeddler meddler(*frm, work, [&] {
            click.queue();
            QMetaObject::invokeMethod(
                frm.get(), [&] { meddler.handled = true; }, Qt::QueuedConnection);
        });
        QStringList order;
        bool busyCursor = false;
        const auto look = [&](const QString& what) {
            order << what;
            busyCursor = busyCursor || QApplication::overrideCursor();
        };
        uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
            look(box ? box->text() : QStringLiteral("no message box"));
            if (box)
                box->button(QMessageBox::Ok)->click();
        });
        if (work == FrmMain::CommandWork::Decode) {
            dialogs->choose(Kind::Open, notPicture);
            dialogs->chooseColor(textpic::kGreen, [&] { look("colour dialog"); });
            frm->cmdLoad->click();
        } else {
            dialogs->choose(Kind::Save, path("missing/out.bmp"));
            dialogs->chooseColor(textpic::kGreen, [&] { look("colour dialog"); });
            frm->cmdSave->click();
        }

        QVERIFY(meddler.sawHandled);
        QTRY_COMPARE(order, QStringList({ message, "colour dialog" }));
        QVERIFY(!busyCursor);
        QCOMPARE(state.EdgeColor, textpic::kGreen);
        QCOMPARE(buttons(), work == FrmMain::CommandWork::Decode ? "100" : "111");
    }

    void fillInParallel_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addRow("a few values") << qsizetype(5);
        // Large enough to be shared between threads; the last value is a share of its own.
        QTest::addRow("two shares and one value") << qsizetype((std::size_t(8) << 20) + 1);
        // 48 Mi and 12345 values end in the middle of a page, so a split that rounds to whole
        // pages has to take care of the rest.
        QTest::addRow("many shares, not whole pages") << qsizetype((std::size_t(48) << 20) + 12345);
    }

    // Every value is filled, none beyond: fresh memory would show as black where one is missed.
    void fillInParallel()
    {
        QFETCH(qsizetype, count);
        // One value more than is to be filled; it stays 0 and reveals a write past the end.
        std::vector<ColorValue> values(std::size_t(count) + 1, 0);
        FillInParallel(values.data(), std::size_t(count), textpic::kEdge);
        // Counting over the whole vector makes a gap show as too few; the separate look at the
        // last value tells an overrun apart from a correct fill.
        QCOMPARE(std::size_t(std::count(values.begin(), values.end(), textpic::kEdge)),
            std::size_t(count));
        QCOMPARE(values.back(), ColorValue(0));
    }

    void closeDuringCommandWork_data()
    {
        QTest::addColumn<FrmMain::CommandWork>("work");
        QTest::addRow("load") << FrmMain::CommandWork::Decode;
        QTest::addRow("first run after a load") << FrmMain::CommandWork::SizeResult;
        QTest::addRow("save") << FrmMain::CommandWork::Write;
    }

    // Closing the main window while the work runs: the command waits for it and then ends
    // without touching its windows again; a file being written is written whole.
    void closeDuringCommandWork()
    {
        QFETCH(FrmMain::CommandWork, work);
        // Differs from `source` in size and contents, so it is clear afterwards which of the two
        // the window holds.
        const PictureSurface earlier = Pic({ "#.", ".." });
        const PictureSurface source = Pic({ "...", ".#.", "..." });
        const QString picture = writePicture("p.bmp", source);
        state.EdgeColor = textpic::kEdge;
        // The decode case first loads another picture, so that there is something to keep when the
        // second load is cut short. The other two cases work on the loaded picture itself.
        load(work == FrmMain::CommandWork::Decode ? writePicture("earlier.bmp", earlier) : picture);
        if (work == FrmMain::CommandWork::Write)
            frm->cmdRakune->click();
        // Copied before the window is closed. Only the save case needs it, to compare with what is
        // read back from the file.
        const QByteArray result = testfiles::Pixels(state.PixelBuffer);
        QSignalSpy unloaded(frm.get(), &FrmMain::unloaded);
        // Posted from the worker thread; the close is carried out by the UI thread while the
        // command is still waiting for its work.
        WorkMeddler meddler(*frm, work, [this] {
            QMetaObject::invokeMethod(frm.get(), &QWidget::close, Qt::QueuedConnection);
        });
        // Signalled by the unloading itself and not by the request to close, so the worker goes on
        // only when the window has really been unloaded.
        connect(frm.get(), &FrmMain::unloaded, [&] { meddler.handled = true; });
        const QString target = path("out.bmp");
        switch (work) {
        case FrmMain::CommandWork::Decode:
            load(picture);
            break;
        case FrmMain::CommandWork::SizeResult:
            frm->cmdRakune->click();
            break;
        case FrmMain::CommandWork::Write:
            save(target);
            break;
        }

        // Shows that the close was handled during the work and not just after the command had
        // ended.
        QVERIFY(meddler.sawHandled);
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(frm->isUnloaded());
        QVERIFY(!frm->isVisible() && !frm->frmPreview()->isVisible());
        QVERIFY(!frm->frmRakune()->isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        switch (work) {
        case FrmMain::CommandWork::Decode:
            // The decoded picture was not taken: picSrc keeps the earlier one.
            QCOMPARE(buttons(), QStringLiteral("100"));
            QCOMPARE(Text(picSrc()), Text(earlier));
            break;
        case FrmMain::CommandWork::SizeResult:
            QCOMPARE(buttons(), QStringLiteral("000"));
            // The title is still the one for a finished result: the passes did not begin, so no
            // progress caption replaced it.
            QCOMPARE(frm->frmRakune()->windowTitle(), QStringLiteral("処理後画像"));
            break;
        case FrmMain::CommandWork::Write: {
            QCOMPARE(buttons(), QStringLiteral("000"));
            QVERIFY(QFile::exists(target));
            PictureSurface back;
            // Reading the file back shows that it is complete, and comparing the pixels shows that
            // closing didn't alter the buffer while it was being written.
            QVERIFY(DecodePicture(target, 0, back));
            QCOMPARE(testfiles::Pixels(back), result);
            break;
        }
        }
    }

    // The save's writer holds the result: a start that comes while the file is written (a
    // program's call, which no disabled button stops, with another edge colour) does nothing; the
    // file holds the result the save was asked for, and the result stays as it was.
    void startDuringTheWriteDoesNothing()
    {
        const PictureSurface source = Pic({ "....", ".#..", "...." });
        state.EdgeColor = textpic::kEdge;
        load(writePicture("p.bmp", source));
        frm->cmdRakune->click();
        QCOMPARE(buttons(), QStringLiteral("111"));
        const QByteArray result = testfiles::Pixels(state.PixelBuffer);
        WorkMeddler meddler(*frm, FrmMain::CommandWork::Write, [&] {
            QMetaObject::invokeMethod(
                frm.get(),
                [&] {
                    state.EdgeColor = textpic::kEdge ^ 0x00FFFFFF;
                    frm->cmdRakuneClick();
                    meddler.handled = true;
                },
                Qt::QueuedConnection);
        });
        const QString target = path("out.bmp");
        save(target);
        QVERIFY(meddler.sawHandled);
        QCOMPARE(testfiles::Pixels(state.PixelBuffer), result);
        PictureSurface back;
        QVERIFY(DecodePicture(target, 0, back));
        QCOMPARE(testfiles::Pixels(back), result);
        QCOMPARE(buttons(), QStringLiteral("111"));
        QCOMPARE(frm->windowTitle(), texts::kMainCaption);
        QVERIFY(!frm->model().resultHeld());
    }
};

RAKUNE_UI_TEST_MAIN(UiCommands)
#include "tst_ui_commands.moc"
