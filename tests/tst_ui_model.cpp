// SPDX-License-Identifier: MIT
// The desktop model (which commands may act at each step of the commands, the result held by a
// save) and the common dialog's outcomes (a cancel is an outcome, a failure stays an exception).
#include "tests/support/scripteddialogs.h"
#include "tests/support/uitest.h"
#include "ui/commondialog.h"
#include "ui/desktopmodel.h"
#include "ui/modrakune.h"

#include <QTest>
#include <list>
#include <stdexcept>
#include <thread>

namespace {

// What the model allows, as "load start save takes copy" with "-" for what it refuses.
QString Allowed(const DesktopModel& m)
{
    const auto word = [](bool on, const char* name) {
        return on ? QString::fromLatin1(name) : QStringLiteral("-");
    };
    return QStringList { word(m.mayLoad(), "load"), word(m.mayStart(), "start"),
        word(m.maySave(), "save"), word(m.takesPicture(), "takes"),
        word(m.mayCopyResult(), "copy") }
        .join(QLatin1Char(' '));
}

using Command = DesktopModel::Command;

} // namespace

class UiModel : public QObject
{
    Q_OBJECT
private slots:
    // Steps, one letter each, as the commands take them: L, R, S begin a load, a run, a save (kept
    // in progress until ')'); l a load leaves the earlier picture, p a picture was loaded, c / x
    // the result was completed / begun anew, h a save holds the result, e the window closed.
    void allowedAtEachStep_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("allowed");
        QTest::addRow("start-up") << ""
                                  << "load - - takes -";
        QTest::addRow("first load, decoding") << "Ll"
                                              << "load - - - -";
        QTest::addRow("first load, picture shown") << "Llp"
                                                   << "load start - - -";
        QTest::addRow("first load ended") << "Llp)"
                                          << "load start - takes -";
        QTest::addRow("load failed") << "Ll)"
                                     << "load - - takes -";
        QTest::addRow("run in progress") << "Llp)Rx"
                                         << "- - - - -";
        QTest::addRow("run completed") << "Llp)Rx c)"
                                       << "load start save takes copy";
        QTest::addRow("run failed") << "Llp)Rx)"
                                    << "load start - takes -";
        QTest::addRow("run refused, earlier result kept") << "Llp)Rxc)R)"
                                                          << "load start save takes copy";
        QTest::addRow("save in progress") << "Llp)Rxc)S"
                                          << "- - - - -";
        QTest::addRow("save ended") << "Llp)Rxc)S)"
                                    << "load start save takes copy";
        QTest::addRow("result held beyond the save") << "Llp)Rxc)Sh)"
                                                     << "load - save takes copy";
        QTest::addRow("next load after a result") << "Llp)Rxc)Ll"
                                                  << "load - - - -";
        QTest::addRow("load command's own nested load") << "LLlp)"
                                                        << "load start - - -";
        QTest::addRow("window closed") << "Llp)Rxc)e"
                                       << "load start save - -";
    }
    void allowedAtEachStep()
    {
        QFETCH(QString, steps);
        QFETCH(QString, allowed);
        DesktopModel model;
        std::list<std::unique_ptr<DesktopModel::Scope>> open;
        std::shared_ptr<const PictureSurface> held;
        int ended = 0;
        for (const QChar step : steps) {
            const auto begin = [&](Command c) {
                open.emplace_back(new DesktopModel::Scope(model.begin(c, [&] { ++ended; })));
            };
            switch (step.toLatin1()) {
            case 'L':
                begin(Command::Loading);
                break;
            case 'R':
                begin(Command::Running);
                break;
            case 'S':
                begin(Command::Saving);
                break;
            case ')':
                QVERIFY(!open.empty());
                open.back()->end();
                open.back()->end(); // a second end changes nothing
                open.pop_back();
                break;
            case 'l':
                model.pictureLeaving();
                break;
            case 'p':
                model.pictureLoaded();
                break;
            case 'c':
                model.setResultComplete(true);
                break;
            case 'x':
                model.setResultComplete(false);
                break;
            case 'h':
                held = model.holdResult();
                break;
            case 'e':
                model.end();
                break;
            default:
                break;
            }
        }
        QCOMPARE(Allowed(model), allowed);
        QCOMPARE(ended, int(steps.count(QLatin1Char(')'))));
        QCOMPARE(model.idle(), open.empty());
    }

    // The result stays held, and the same pixels, until the last handle is gone, also when that
    // is on another thread; then the start command may act again.
    void heldResult()
    {
        DesktopModel model;
        model.pictureLoaded();
        model.result().resize(3, 2, 0x123456);
        model.setResultComplete(true);
        std::shared_ptr<const PictureSurface> first = model.holdResult();
        std::shared_ptr<const PictureSurface> second = model.holdResult();
        QCOMPARE(first.get(), &model.result());
        QCOMPARE(second.get(), &model.result());
        QVERIFY(model.resultHeld());
        QVERIFY(!model.mayStart());
        first.reset();
        QVERIFY(model.resultHeld());
        std::thread writer(
            [held = std::move(second)] { QCOMPARE(held->getPixel(2, 1), 0x123456u); });
        writer.join();
        QVERIFY(!model.resultHeld());
        QVERIFY(model.mayStart());
    }

    // Each dialog: a choice is Chosen with the property set; a cancel is Cancelled with the
    // property as it was; after the window closed it is Cancelled without being shown; a dialog
    // that fails (throws) reaches the caller as that failure, not as a cancel.
    void dialogOutcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("answer");
        const QList<std::pair<const char*, ScriptedDialogs::Kind>> kinds {
            { "open", ScriptedDialogs::Kind::Open },
            { "save", ScriptedDialogs::Kind::Save },
            { "colour", ScriptedDialogs::Kind::Color },
        };
        for (const auto& [name, kind] : kinds)
            for (const char* answer : { "choose", "cancel", "abandoned", "fails" })
                QTest::addRow("%s, %s", name, answer) << int(kind) << QString::fromLatin1(answer);
    }
    void dialogOutcomes()
    {
        QFETCH(int, kind);
        QFETCH(QString, answer);
        const auto k = ScriptedDialogs::Kind(kind);
        const bool colour = k == ScriptedDialogs::Kind::Color;
        CommonDialog dlg(nullptr);
        ScriptedDialogs scripted;
        dlg.setBackend(&scripted);
        dlg.FileName = QStringLiteral("/before.bmp");
        dlg.Color = 0x00AABBCC;
        const auto show = [&] {
            switch (k) {
            case ScriptedDialogs::Kind::Open:
                return dlg.ShowOpen();
            case ScriptedDialogs::Kind::Save:
                return dlg.ShowSave();
            default:
                return dlg.ShowColor();
            }
        };
        if (answer == QLatin1String("choose")) {
            if (colour)
                scripted.chooseColor(0x000000FF);
            else
                scripted.choose(k, QStringLiteral("/chosen.bmp"));
            QCOMPARE(show(), DialogOutcome::Chosen);
            QCOMPARE(dlg.FileName, colour ? QStringLiteral("/before.bmp") : "/chosen.bmp");
            QCOMPARE(dlg.Color, colour ? 0x000000FFu : 0x00AABBCCu);
        } else if (answer == QLatin1String("fails")) {
            scripted.cancel(k, [] { throw std::runtime_error("no dialog"); });
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)show());
        } else {
            if (answer == QLatin1String("abandoned"))
                dlg.abandon();
            else
                scripted.cancel(k);
            QCOMPARE(show(), DialogOutcome::Cancelled);
        }
        if (answer != QLatin1String("choose")) {
            QCOMPARE(dlg.FileName, QStringLiteral("/before.bmp"));
            QCOMPARE(dlg.Color, 0x00AABBCCu);
        }
        QCOMPARE(scripted.asked().size(), answer == QLatin1String("abandoned") ? 0 : 1);
        QString why;
        QVERIFY2(scripted.finished(&why), qPrintable(why));
    }

    // PickColor keeps the default for a cancel and for a failing dialog alike.
    void pickColorKeepsTheDefault()
    {
        CommonDialog dlg(nullptr);
        ScriptedDialogs scripted;
        dlg.setBackend(&scripted);
        scripted.cancel(ScriptedDialogs::Kind::Color);
        QCOMPARE(modRakune::PickColor(dlg, 0x00010203), 0x00010203u);
        scripted.cancel(
            ScriptedDialogs::Kind::Color, [] { throw std::runtime_error("no dialog"); });
        QCOMPARE(modRakune::PickColor(dlg, 0x00040506), 0x00040506u);
        scripted.chooseColor(0x0000FF00);
        QCOMPARE(modRakune::PickColor(dlg, 0x00040506), 0x0000FF00u);
        QCOMPARE(dlg.Flags, kColorFlagInitial | kColorFlagFullOpen);
    }
};

RAKUNE_UI_TEST_MAIN(UiModel)
#include "tst_ui_model.moc"
