// SPDX-License-Identifier: MIT
#include "ui/reasons.h"

#include "decode/filename.h"
#include "decode/systemtext.h"
#include "export/outputfailure.h"
#include "ui/texts.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace {

struct CompiledReason
{
    QRegularExpression english;
    QString japanese;
};

const std::vector<CompiledReason>& Reasons()
{
    static const std::vector<CompiledReason> reasons = [] {
        std::vector<CompiledReason> compiled;
        for (const texts::ReasonText& row : texts::kReasons)
            compiled.push_back({ QRegularExpression(QRegularExpression::anchoredPattern(
                                     QString::fromUtf8(row.english))),
                row.japanese });
        return compiled;
    }();
    return reasons;
}

} // namespace

QString ReasonOf(const std::exception& e)
{
    return IsSystemText(e) ? SystemText(e.what()) : QString::fromUtf8(e.what());
}

QString JapaneseReason(const QString& reason)
{
    for (const CompiledReason& row : Reasons()) {
        const QRegularExpressionMatch match = row.english.match(reason);
        if (!match.hasMatch())
            continue;
        // In one pass, so that a capture (a path) with a % in it is left as it is.
        QString text;
        const QString& japanese = row.japanese;
        for (qsizetype i = 0; i < japanese.size(); ++i) {
            const int n = i + 1 < japanese.size() ? japanese[i + 1].digitValue() : -1;
            if (japanese[i] == QLatin1Char('%') && n >= 1 && n <= match.lastCapturedIndex()) {
                text += match.captured(n);
                ++i;
            } else {
                text += japanese[i];
            }
        }
        return text;
    }
    return reason;
}

QString JapaneseSystemReason(const QString& reason, int errorNumber)
{
    QString own = JapaneseReason(reason);
    if (own != reason || errorNumber == 0)
        return own;
    for (const texts::SystemReasonText& row : texts::kSystemReasons)
        if (row.errorNumber == errorNumber)
            return row.japanese;
    return reason;
}

QString JapaneseReason(const QString& reason, const ReadFailure& failure)
{
    switch (failure.source) {
    case ReadFailure::Source::Reader:
        for (const texts::ReaderReasonText& row : texts::kReaderReasons)
            if (int(row.error) == failure.code)
                return row.japanese;
        return reason;
    case ReadFailure::Source::System:
        for (const texts::SystemReasonText& row : texts::kSystemReasons)
            if (row.errorNumber == failure.code)
                return row.japanese;
        return reason;
    case ReadFailure::Source::Program:
        break;
    }
    return JapaneseReason(reason);
}

QString FailureDetail(const QString& file, const QString& reason)
{
    QStringList lines;
    if (!file.isEmpty())
        lines << texts::kDetailFile.arg(QtFileName(file));
    if (!reason.isEmpty())
        lines << texts::kDetailReason.arg(reason);
    return lines.join(QLatin1Char('\n'));
}
