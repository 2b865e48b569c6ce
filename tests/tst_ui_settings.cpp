// SPDX-License-Identifier: MIT
// The outline settings of the main window's menu: the dialog and the request it builds, where the
// settings are kept, the menu's state, and the start command with them (offscreen).

#include "core/passes/outlinepasses.h"
#include "core/passes/requestedoutline.h"
#include "decode/picturedecoder.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/outlinesettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

using Kind = ScriptedDialogs::Kind;
using textpic::Pic;
using textpic::Text;

namespace {

// A text picture from rows given as strings (for _data() tables).
PictureSurface PicOf(const QStringList& rows)
{
    PictureSurface picture(std::int32_t(rows.first().size()), std::int32_t(rows.size()));
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            picture.setPixel(x, y, textpic::ColorOf(rows[y][x].toLatin1()));
    return picture;
}

// The settings a row of a table names, in the dialog's terms.
struct Row
{
    int thickness = 1;
    bool grow = false;
    bool inside = false;
    bool outlineOnly = false;
    int tolerance = 0;
    bool round = false;
    double shade = -1; // < 0: the edge colour
};

} // namespace

Q_DECLARE_METATYPE(Row)

namespace {

void Edit(OutlineSettingsDialog& d, const Row& row)
{
    d.spnThickness->setValue(row.thickness);
    d.chkGrow->setChecked(row.grow);
    d.chkInside->setChecked(row.inside);
    d.chkOutlineOnly->setChecked(row.outlineOnly);
    d.spnTolerance->setValue(row.tolerance);
    d.cboShape->setCurrentIndex(row.round ? 1 : 0);
    d.chkShade->setChecked(row.shade >= 0);
    if (row.shade >= 0)
        d.spnShade->setValue(row.shade);
}

} // namespace

class UiSettings : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    // Opens the dialog from the menu, lets `edit` set its controls and presses OK (or Cancel).
    bool editSettings(const std::function<void(OutlineSettingsDialog&)>& edit, bool accept = true)
    {
        frm->actSettings->trigger();
        OutlineSettingsDialog* d = frm->settingsDialog();
        if (!d || !d->isVisible() || !d->isModal())
            return false;
        edit(*d);
        auto* buttons = d->findChild<QDialogButtonBox*>();
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        QTest::qWait(0); // the closed dialog deletes itself
        return !frm->settingsDialog();
    }

    // The request the start command makes of the main window and the kept settings now.
    OutlineRequest expectedRequest() const
    {
        OutlineRequest request;
        request.background.color = state.BackgroundColor;
        request.edge = state.EdgeColor;
        request.removeCorners = frm->chkKadotori->isChecked();
        frm->model().outlineSettings().Apply(request);
        return request;
    }

    QStringList runCollectingCaptions()
    {
        QStringList titles;
        const auto c = connect(
            frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
        frm->cmdRakune->click();
        disconnect(c);
        return titles;
    }

private slots:
    void init() { QVERIFY(open()); }

    void cleanup()
    {
        QString why;
        QVERIFY2(close(&why), qPrintable(why));
    }

    // The dialog: every control lands in its field, and a dialog opened on those settings shows
    // them again.
    void dialogBuildsTheRequest_data()
    {
        QTest::addColumn<int>("thickness");
        QTest::addColumn<int>("shape"); // index in the combo box
        QTest::addColumn<double>("shade"); // < 0: unticked
        QTest::addColumn<bool>("grow");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("outlineOnly");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("alpha"); // < 0: unticked, else the threshold
        QTest::addColumn<bool>("changed");
        QTest::addRow("defaults") << 1 << 0 << -1.0 << false << false << false << 0 << -1 << false;
        QTest::addRow("thickness") << 5 << 0 << -1.0 << false << false << false << 0 << -1 << true;
        QTest::addRow("largest thickness")
            << int(kMaxThickness) << 0 << -1.0 << false << false << false << 0 << -1 << true;
        QTest::addRow("round") << 1 << 1 << -1.0 << false << false << false << 0 << -1 << true;
        QTest::addRow("shade") << 1 << 0 << 0.25 << false << false << false << 0 << -1 << true;
        QTest::addRow("shade of 0") << 1 << 0 << 0.0 << false << false << false << 0 << -1 << true;
        QTest::addRow("grow") << 2 << 0 << -1.0 << true << false << false << 0 << -1 << true;
        QTest::addRow("inside") << 1 << 0 << -1.0 << false << true << false << 0 << -1 << true;
        QTest::addRow("outline only")
            << 1 << 0 << -1.0 << false << false << true << 0 << -1 << true;
        QTest::addRow("tolerance")
            << 1 << 0 << -1.0 << false << false << false << 255 << -1 << true;
        QTest::addRow("alpha") << 1 << 0 << -1.0 << false << false << false << 0 << 0 << true;
        QTest::addRow("alpha threshold")
            << 1 << 0 << -1.0 << false << false << false << 0 << 32 << true;
        QTest::addRow("all at once") << 3 << 1 << 0.75 << true << true << true << 12 << 8 << true;
    }

    void dialogBuildsTheRequest()
    {
        QFETCH(int, thickness);
        QFETCH(int, shape);
        QFETCH(double, shade);
        QFETCH(bool, grow);
        QFETCH(bool, inside);
        QFETCH(bool, outlineOnly);
        QFETCH(int, tolerance);
        QFETCH(int, alpha);
        QFETCH(bool, changed);

        OutlineSettingsDialog d({}, frm.get());
        d.spnThickness->setValue(thickness);
        d.cboShape->setCurrentIndex(shape);
        d.chkShade->setChecked(shade >= 0);
        if (shade >= 0)
            d.spnShade->setValue(shade);
        d.chkGrow->setChecked(grow);
        d.chkInside->setChecked(inside);
        d.chkOutlineOnly->setChecked(outlineOnly);
        d.spnTolerance->setValue(tolerance);
        d.chkAlpha->setChecked(alpha >= 0);
        QCOMPARE(d.spnShade->isEnabled(), shade >= 0);
        QCOMPARE(d.spnAlphaThreshold->isEnabled(), alpha >= 0);
        if (alpha >= 0)
            d.spnAlphaThreshold->setValue(alpha);

        const OutlineSettings s = d.settings();
        OutlineRequest r;
        r.edge = textpic::kEdge;
        r.removeCorners = false;
        s.Apply(r);
        QCOMPARE(r.thickness, thickness);
        QCOMPARE(r.shape, shape == 1 ? OutlineShape::Round : OutlineShape::Steps);
        QCOMPARE(r.shade.has_value(), shade >= 0);
        if (shade >= 0)
            QCOMPARE(*r.shade, shade);
        QCOMPARE(r.grow, grow);
        QCOMPARE(r.inside, inside);
        QCOMPARE(r.outlineOnly, outlineOnly);
        QCOMPARE(r.background.tolerance, tolerance);
        QCOMPARE(r.background.byAlpha, alpha >= 0);
        QCOMPARE(r.background.alphaThreshold, std::max(alpha, 0));
        QCOMPARE(s.Changed(), changed);
        // The main window's own settings are not the dialog's.
        QCOMPARE(r.edge, textpic::kEdge);
        QVERIFY(!r.removeCorners);
        QVERIFY(!r.background.color);

        OutlineSettingsDialog again(s, frm.get());
        QCOMPARE(again.spnThickness->value(), thickness);
        QCOMPARE(again.cboShape->currentIndex(), shape);
        QCOMPARE(again.chkShade->isChecked(), shade >= 0);
        QCOMPARE(again.spnShade->isEnabled(), shade >= 0);
        QCOMPARE(again.chkAlpha->isChecked(), alpha >= 0);
        QCOMPARE(again.spnAlphaThreshold->isEnabled(), alpha >= 0);
        const OutlineSettings back = again.settings();
        QCOMPARE(back.values.shade, s.values.shade);
        QCOMPARE(back.values.background.alphaThreshold, s.values.background.alphaThreshold);
        QCOMPARE(back.Changed(), changed);
    }

    void dialogTexts()
    {
        QVERIFY(editSettings([this](OutlineSettingsDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("輪郭の設定"));
            QCOMPARE(d.parentWidget(), static_cast<QWidget*>(frm.get()));
            QCOMPARE(d.windowModality(), Qt::ApplicationModal);
            auto* buttons = d.findChild<QDialogButtonBox*>();
            QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
            QCOMPARE(
                buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
            QCOMPARE(d.cboShape->itemText(1), QStringLiteral("丸"));
        }));
    }

    // Kept: across closing and opening the dialog and across a new load; a cancel keeps the
    // settings that were there.
    void settingsAreKept()
    {
        QVERIFY(editSettings([](OutlineSettingsDialog& d) {
            d.spnThickness->setValue(3);
            d.chkInside->setChecked(true);
        }));
        QVERIFY(editSettings(
            [](OutlineSettingsDialog& d) {
                QCOMPARE(d.spnThickness->value(), 3);
                QVERIFY(d.chkInside->isChecked());
                d.spnThickness->setValue(9);
                d.chkInside->setChecked(false);
                d.chkGrow->setChecked(true);
            },
            false));
        QCOMPARE(frm->model().outlineSettings().values.thickness, 3);
        QVERIFY(frm->model().outlineSettings().values.inside);
        QVERIFY(!frm->model().outlineSettings().values.grow);

        load(writePicture("a.bmp", Pic({ "...", ".#." })));
        load(writePicture("b.bmp", Pic({ "....", ".#.." })));
        QVERIFY(editSettings([](OutlineSettingsDialog& d) {
            QCOMPARE(d.spnThickness->value(), 3);
            QVERIFY(d.chkInside->isChecked());
            QVERIFY(!d.chkGrow->isChecked());
        }));
        QCOMPARE(frm->model().outlineSettings().values.thickness, 3);
    }

    // The menu says whether the settings are changed; the main window's caption stays.
    void menuShowsChangedSettings()
    {
        const auto plain = [this] {
            QCOMPARE(frm->actSettings->text(), QStringLiteral("輪郭の設定..."));
            QVERIFY(!frm->actSettings->isChecked());
            QVERIFY(frm->actSettings->toolTip() != texts::kSettingsChangedTip);
            QVERIFY(!frm->actDefaults->isEnabled());
        };
        QCOMPARE(frm->mnuMain->actions().mid(0, 2),
            (QList<QAction*> { frm->actSettings, frm->actDefaults }));
        QCOMPARE(frm->actDefaults->text(), QStringLiteral("既定に戻す"));
        QCOMPARE(frm->contextMenuPolicy(), Qt::CustomContextMenu);
        plain();

        QVERIFY(editSettings([](OutlineSettingsDialog& d) { d.spnTolerance->setValue(4); }));
        QCOMPARE(frm->actSettings->text(), QStringLiteral("輪郭の設定 (変更あり)..."));
        QVERIFY(frm->actSettings->isChecked());
        QCOMPARE(frm->actSettings->toolTip(),
            QStringLiteral("既定と異なる輪郭の設定で「ラクネ開始」します"));
        QVERIFY(frm->actDefaults->isEnabled());
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));

        // Choosing the checked entry opens the dialog and leaves the check as the model says.
        QVERIFY(editSettings([](OutlineSettingsDialog&) {}, false));
        QVERIFY(frm->actSettings->isChecked());

        frm->actDefaults->trigger();
        plain();
        QVERIFY(!frm->model().outlineSettings().Changed());

        // Set back to the defaults by hand: the same.
        QVERIFY(editSettings([](OutlineSettingsDialog& d) { d.spnTolerance->setValue(4); }));
        QVERIFY(editSettings([](OutlineSettingsDialog& d) { d.spnTolerance->setValue(0); }));
        plain();
    }

    // With every setting at its default the run is the program's plain one, to the captions.
    void defaultsAreThePlainRun_data()
    {
        QTest::addColumn<int>("how");
        QTest::addRow("never changed") << 0;
        QTest::addRow("changed, then the defaults from the menu") << 1;
        QTest::addRow("changed, then set back in the dialog") << 2;
    }

    void defaultsAreThePlainRun()
    {
        QFETCH(int, how);
        if (how > 0)
            QVERIFY(editSettings([](OutlineSettingsDialog& d) {
                d.spnThickness->setValue(2);
                d.chkOutlineOnly->setChecked(true);
            }));
        if (how == 1)
            frm->actDefaults->trigger();
        if (how == 2)
            QVERIFY(editSettings([](OutlineSettingsDialog& d) {
                d.spnThickness->setValue(1);
                d.chkOutlineOnly->setChecked(false);
            }));
        const PictureSurface source = Pic({ "....", ".#..", "...." });
        load(writePicture("p.bmp", source));
        state.EdgeColor = textpic::kEdge;

        const QStringList titles = runCollectingCaptions();

        PictureSurface expected(source.width(), source.height());
        PixelGrid buffer(source.size());
        SilentHost silent;
        RunOutlinePasses(
            source, expected, buffer, { textpic::kBack, textpic::kEdge }, silent, true);
        QCOMPARE(Text(picDest()), Text(expected));
        QCOMPARE(Text(state.PixelBuffer), Text(buffer));
        QCOMPARE(titles,
            (QStringList { "ラクネ中... 0%", "ラクネ中... 25%", "ラクネ中... 50%",
                "ラクネ中... 66%", "ラクネ中... 83%", "ラクネ中... 100%", "角取り中... 0%",
                "角取り中... 33%", "角取り中... 66%", "角取り中... 100%", "処理後画像" }));
    }

    // With settings, the run draws what the request draws on the same picture: the variants'
    // mask composed over the source, in a result window of the result's size, saved as it is.
    void settingsDrawTheRequestedOutline_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<bool>("corners");
        QTest::addColumn<Row>("settings");
        QTest::addColumn<QStringList>("expected");
        const QStringList dot { ".......", ".......", "...#...", ".......", "......." };
        QTest::addRow("thickness 2, diamond")
            << dot << true << Row { 2 }
            << QStringList { "...e...", "..eee..", ".ee#ee.", "..eee..", "...e..." };
        QTest::addRow("thickness 2, square")
            << dot << false << Row { 2 }
            << QStringList { ".eeeee.", ".eeeee.", ".ee#ee.", ".eeeee.", ".eeeee." };
        QTest::addRow("outline only")
            << dot << true << Row { 1, false, false, true }
            << QStringList { ".......", "...e...", "..e.e..", "...e...", "......." };
        QTest::addRow("inside") << QStringList { ".....", ".###.", ".###.", ".###.", "....." }
                                << true << Row { 1, false, true }
                                << QStringList { ".....", ".eee.", ".e#e.", ".eee.", "....." };
        QTest::addRow("grown at the border")
            << QStringList { "..#", "..." } << true << Row { 1, true }
            << QStringList { "...e.", "..e#e", "...e.", "....." };
        QTest::addRow("tolerance takes the shape for background")
            << dot << true << Row { 1, false, false, false, 255 } << dot;
        // Within distance 3 of the centre: the diamond of 3 and the four (±2, ±2).
        QTest::addRow("thickness 3, round") << QStringList { ".......", ".......", ".......",
            "...#...", ".......", ".......", "......." }
                                            << true << Row { 3, false, false, false, 0, true }
                                            << QStringList { "...e...", ".eeeee.", ".eeeee.",
                                                   "eee#eee", ".eeeee.", ".eeeee.", "...e..." };
        // Shades have no letter of their own: only the request's own result is compared.
        QTest::addRow("shaded, thickness 2, round")
            << dot << true << Row { 2, false, false, false, 0, true, 0.5 } << QStringList {};
    }

    void settingsDrawTheRequestedOutline()
    {
        QFETCH(QStringList, source);
        QFETCH(bool, corners);
        QFETCH(Row, settings);
        QFETCH(QStringList, expected);
        const PictureSurface picture = PicOf(source);
        load(writePicture("p.bmp", picture));
        state.EdgeColor = textpic::kEdge;
        frm->chkKadotori->setChecked(corners);
        QVERIFY(editSettings([&](OutlineSettingsDialog& d) { Edit(d, settings); }));

        const QStringList titles = runCollectingCaptions();

        // The same request's outline computed apart from the window.
        const OutlineRequest request = expectedRequest();
        const OutlineMask mask = RequestedOutline(request, picture, nullptr);
        PixelGrid composed({ .width = mask.width, .height = mask.height });
        ComposeOutline(mask, picture.data(), std::size_t(picture.width()),
            OpaquePaint(request, picture), composed.data(), std::size_t(mask.width));
        QCOMPARE(Text(picDest()), Text(composed));
        QCOMPARE(textpic::FirstDifference(composed, picDest().pixels(), 2), QString());
        if (!expected.isEmpty())
            QCOMPARE(Text(picDest()), Text(PicOf(expected)));
        QCOMPARE(Text(state.PixelBuffer), Text(composed));
        QCOMPARE(state.ImageWidth, mask.width);
        QCOMPARE(state.ImageHeight, mask.height);
        ImageWindow* rakune = frm->frmRakune();
        QCOMPARE(rakune->box().geometry().size(), QSize(mask.width, mask.height));
        QCOMPARE(titles.first(), QStringLiteral("ラクネ中... 0%"));
        QCOMPARE(titles.mid(titles.size() - 2), (QStringList { "ラクネ中... 100%", "処理後画像" }));
        QCOMPARE(buttons(), QStringLiteral("111"));

        // Saved as it is shown.
        save(path("out.bmp"));
        PictureSurface saved;
        QVERIFY(DecodePicture(path("out.bmp"), textpic::kBack, saved));
        QCOMPARE(Text(saved), Text(composed));
    }

    // The alpha rule: the picture's own alpha, kept by a load made with the rule on, decides the
    // background; a picture loaded without it is refused with the reason, nothing changed.
    void alphaRule()
    {
        QImage image(5, 3, QImage::Format_ARGB32);
        image.fill(qRgba(0, 255, 0, 0)); // transparent green
        image.setPixel(2, 1, qRgba(0x10, 0x20, 0x40, 255));
        image.setPixel(4, 0, qRgba(0, 255, 0, 255)); // opaque green: a shape by alpha
        const QString file = path("a.png");
        QVERIFY(image.save(file, "PNG"));
        load(file);
        QVERIFY(editSettings([](OutlineSettingsDialog& d) { d.chkAlpha->setChecked(true); }));
        dialogs->answer(MessageAnswer::Ok);
        frm->cmdRakune->click();
        QCOMPARE(dialogs->last().message.text, QStringLiteral("画像の処理に失敗しました。"));
        QVERIFY(dialogs->last().message.detail.contains(
            QStringLiteral("この設定のまま画像を読み込み直してください")));
        QVERIFY(!frm->cmdSave->isEnabled());

        load(file);
        state.EdgeColor = textpic::kEdge;
        frm->cmdRakune->click();
        QVERIFY(frm->cmdSave->isEnabled());
        const PictureSurface& picture = frm->model().source();
        std::vector<std::uint32_t> argb;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                argb.push_back(image.pixel(x, y));
        const OutlineRequest request = expectedRequest();
        const OutlineMask mask = RequestedOutline(request, picture, argb.data());
        PixelGrid composed({ .width = mask.width, .height = mask.height });
        ComposeOutline(mask, picture.data(), std::size_t(picture.width()),
            OpaquePaint(request, picture), composed.data(), std::size_t(mask.width));
        QCOMPARE(Text(picDest()), Text(composed));
        // Around the two opaque pixels, by four neighbours.
        QCOMPARE(std::count(mask.outline.begin(), mask.outline.end(), 1), 6);
    }

    // A run with settings takes its colours when it starts: a colour changed while it runs is
    // kept (swatch and working state) for the next run, and the run's outline is in the colour
    // it began with.
    void colourChangedDuringASettingsRun()
    {
        const PictureSurface source = Pic({ ".....", ".#...", ".....", "...#.", "....." });
        load(writePicture("p.bmp", source));
        state.EdgeColor = textpic::kEdge;
        QVERIFY(editSettings([](OutlineSettingsDialog& d) { d.chkInside->setChecked(true); }));
        const OutlineRequest request = expectedRequest();
        bool fired = false;
        connect(frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) {
            if (t == QStringLiteral("ラクネ中... 50%") && !fired) {
                fired = true;
                QMetaObject::invokeMethod(
                    frm->cmdFCChange, &QPushButton::click, Qt::QueuedConnection);
            }
        });
        dialogs->chooseColor(textpic::kGreen);

        frm->cmdRakune->click();

        QVERIFY(fired);
        QCOMPARE(Text(picDest()), Text(Pic({ ".....", ".e...", ".....", "...e.", "....." })));
        QCOMPARE(request.edge, textpic::kEdge);
        QCOMPARE(state.EdgeColor, textpic::kGreen);
        QCOMPARE(frm->picRakuneColor->backColor(), textpic::kGreen);
        frm->cmdRakune->click();
        QCOMPARE(Text(picDest()), Text(Pic({ ".....", ".g...", ".....", "...g.", "....." })));
    }

    // Closing the main window during a run with settings stops it at its next event round, inside
    // the variants' sweeps, and leaves the windows alone.
    void closeDuringASettingsRun()
    {
        load(writePicture("p.bmp", Pic({ ".....", ".#...", "...#.", "....." })));
        QVERIFY(editSettings([](OutlineSettingsDialog& d) {
            d.spnThickness->setValue(2);
            d.chkGrow->setChecked(true);
        }));
        bool fired = false;
        connect(frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) {
            if (t == QStringLiteral("ラクネ中... 0%") && !fired) {
                fired = true;
                QTimer::singleShot(0, frm.get(), [&] { frm->close(); });
            }
        });

        frm->cmdRakune->click();

        QVERIFY(fired);
        QVERIFY(frm->isUnloaded());
        QVERIFY(!frm->frmRakune()->isVisible() && frm->frmRakune()->isUnloaded());
        // Stopped inside the sweeps, not at their end.
        const QString title = frm->frmRakune()->windowTitle();
        QVERIFY2(title.startsWith(QStringLiteral("ラクネ中... "))
                && title != QStringLiteral("ラクネ中... 100%"),
            qPrintable(title));
        QCOMPARE(buttons(), QStringLiteral("000"));
    }

    // A result that cannot be held is refused before anything changes, with its grown size.
    void settingsRunRefused_data()
    {
        QTest::addColumn<int>("thickness");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<QString>("reason");
        QTest::addRow("no memory for the grown result")
            << 10 << quint64(1000)
            << QStringLiteral("メモリが足りません (23 × 22 の画像に約 1 MB 必要です)");
        QTest::addRow("beyond what an outline makes")
            << int(kMaxThickness) << quint64(0)
            << QStringLiteral("画像が大きすぎます (131071 × 131070 の画像)");
    }

    void settingsRunRefused()
    {
        QFETCH(int, thickness);
        QFETCH(quint64, memory);
        QFETCH(QString, reason);
        load(writePicture("p.bmp", Pic({ "...", ".#." })));
        frm->cmdRakune->click(); // a plain result first, which stays
        const QString before = Text(picDest());
        QVERIFY(editSettings([&](OutlineSettingsDialog& d) {
            d.spnThickness->setValue(thickness);
            d.chkGrow->setChecked(true);
        }));
        if (memory > 0)
            frm->setAvailableMemoryForTesting(memory);
        dialogs->answer(MessageAnswer::Ok);

        frm->cmdRakune->click();

        QCOMPARE(dialogs->last().message.text, QStringLiteral("画像の処理に失敗しました。"));
        QVERIFY2(dialogs->last().message.detail.contains(reason),
            qPrintable(dialogs->last().message.detail));
        QCOMPARE(Text(picDest()), before);
        QCOMPARE(buttons(), QStringLiteral("111"));
        QVERIFY(frm->actSettings->isEnabled());
    }

    // A run's settings are fixed: the menu is disabled while it runs, the dialog does not open
    // then, and the menu comes back after it.
    void menuDisabledDuringARun_data()
    {
        QTest::addColumn<int>("thickness");
        QTest::addRow("plain run") << 1;
        QTest::addRow("run with settings") << 2;
    }

    void menuDisabledDuringARun()
    {
        QFETCH(int, thickness);
        QVERIFY(editSettings([&](OutlineSettingsDialog& d) {
            d.spnThickness->setValue(thickness);
            d.chkGrow->setChecked(thickness > 1);
        }));
        load(writePicture("p.bmp", Pic({ "....", ".#..", "...." })));
        bool seen = false;
        bool enabledMidRun = true;
        bool defaultsMidRun = true;
        bool openedMidRun = true;
        QTimer::singleShot(0, this, [&] {
            seen = true;
            enabledMidRun = frm->actSettings->isEnabled();
            defaultsMidRun = frm->actDefaults->isEnabled();
            frm->actSettings->trigger(); // as a queued call would
            frm->actDefaults->trigger();
            openedMidRun = frm->settingsDialog() != nullptr;
        });
        frm->cmdRakune->click();
        QVERIFY(seen);
        QVERIFY(!enabledMidRun);
        QVERIFY(!defaultsMidRun);
        QVERIFY(!openedMidRun);
        QCOMPARE(frm->model().outlineSettings().values.thickness, thickness);
        QVERIFY(frm->actSettings->isEnabled());
        QCOMPARE(frm->actDefaults->isEnabled(), thickness > 1);
    }
};

RAKUNE_UI_TEST_MAIN(UiSettings)
#include "tst_ui_settings.moc"
