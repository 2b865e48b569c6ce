// SPDX-License-Identifier: MIT
#include "tests/support/scripteddialogs.h"

#include <QTest>

// Plays back a queue of prepared answers to the program's prompts. The scripting methods append to
// steps_; a prompt logs itself in asked_, then calls next(), which compares kinds, takes the front
// step and runs its action. Mismatches collect in unexpected_, and finished() adds the steps still
// queued to them.
const char* KindName(ScriptedDialogs::Kind kind)
{
    switch (kind) {
    case ScriptedDialogs::Kind::Open:
        return "open dialog";
    case ScriptedDialogs::Kind::Save:
        return "save dialog";
    case ScriptedDialogs::Kind::Color:
        return "colour dialog";
    case ScriptedDialogs::Kind::Message:
        return "message box";
    }
    return "?";
}

void ScriptedDialogs::choose(Kind kind, const QString& path, Action before)
{
    steps_.append({ kind, false, path, 0, MessageAnswer::Ok, std::move(before) });
}

void ScriptedDialogs::chooseColor(ColorValue color, Action before)
{
    steps_.append({ Kind::Color, false, {}, color, MessageAnswer::Ok, std::move(before) });
}

void ScriptedDialogs::cancel(Kind kind, Action before)
{
    // The stored No is not what decides the reply: messageBox() sees the cancel flag first and
    // gives No to a yes/no question, Ok to other boxes.
    steps_.append({ kind, true, {}, 0, MessageAnswer::No, std::move(before) });
}

void ScriptedDialogs::answer(MessageAnswer answer, Action before)
{
    steps_.append({ Kind::Message, false, {}, 0, answer, std::move(before) });
}

bool ScriptedDialogs::finished(QString* why) const
{
    QStringList problems = unexpected_;
    for (const Step& step : steps_)
        problems.append(
            QStringLiteral("scripted %1 never asked").arg(QLatin1String(KindName(step.kind))));
    if (why)
        *why = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}

bool ScriptedDialogs::next(Kind kind, const QString& what, Step& step)
{
    if (steps_.isEmpty() || steps_.constFirst().kind != kind) {
        // One arg() call fills all three places at once, so a file name or message text containing
        // "%1" is not expanded again.
        const QString problem
            = QStringLiteral("unscripted %1 (%2)%3")
                  .arg(QLatin1String(KindName(kind)), what,
                      steps_.isEmpty()
                          ? QString()
                          : QStringLiteral(", expected a %1")
                                .arg(QLatin1String(KindName(steps_.constFirst().kind))));
        unexpected_.append(problem);
        // qFail() records the failure but does not leave this function. The unmatched step stays
        // queued, so finished() reports it too.
        QTest::qFail(qPrintable(problem), __FILE__, __LINE__);
        return false;
    }
    // Taken off the queue before its action runs, so a prompt opened by that action meets the
    // following step.
    step = steps_.takeFirst();
    if (step.before)
        step.before();
    return true;
}

bool ScriptedDialogs::fileDialog(const FileRequest& request, FileAnswer& answer)
{
    const Kind kind = request.mode == FileRequest::Mode::Save ? Kind::Save : Kind::Open;
    // Logged before next(), so the step's action already finds this prompt in last().
    asked_.append({ kind, request, {}, {} });
    Step step;
    if (!next(kind, request.initialName, step) || step.cancel)
        return false;
    answer.path = step.path;
    answer.filterIndex = request.filterIndex;
    return true;
}

bool ScriptedDialogs::colorDialog(const ColorRequest& request, ColorValue& answer)
{
    asked_.append({ Kind::Color, {}, request, {} });
    Step step;
    if (!next(Kind::Color, QString::number(request.color, 16), step) || step.cancel)
        return false;
    answer = step.color;
    return true;
}

MessageAnswer ScriptedDialogs::messageBox(const MessageRequest& request)
{
    asked_.append({ Kind::Message, {}, {}, request });
    Step step;
    const bool question = request.buttons == MessageRequest::Buttons::YesNo;
    if (!next(Kind::Message, request.text, step) || step.cancel)
        return question ? MessageAnswer::No : MessageAnswer::Ok;
    return step.answer;
}
