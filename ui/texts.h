// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The desktop program's own texts, all in one place: the controls' texts, the window titles, the
// messages and the file dialogs' filters. (The progress texts of a run come from the passes.)
namespace texts {

// Controls of the main window.
inline const QString kLoadButton = QStringLiteral("元画像の読み込み");
inline const QString kRakuneButton = QStringLiteral("ラクネ開始");
inline const QString kSaveButton = QStringLiteral("処理後画像の保存");
inline const QString kBackColorLabel = QStringLiteral("背景色");
inline const QString kEdgeColorLabel = QStringLiteral("ラクネ色");
inline const QString kChangeButton = QStringLiteral("変更");
inline const QString kCornersCheckBox = QStringLiteral("角取りをする");
inline const QString kCredit = QStringLiteral("© 2024 ラクネ制作チーム");

// Window titles.
inline const QString kMainCaption = QStringLiteral("ラクネ ver.1.0");
inline const QString kAppTitle = QStringLiteral("ラクネ");
inline const QString kPreviewCaption = QStringLiteral("元画像");
inline const QString kRakuneCaption = QStringLiteral("処理後画像");
inline const QString kSaving = QStringLiteral("ファイルの保存中...");

// The picture windows' menu (right click); each entry shows its keys beside it.
inline const QString kZoomIn = QStringLiteral("拡大");
inline const QString kZoomOut = QStringLiteral("縮小");
inline const QString kActualSize = QStringLiteral("実際のサイズ");
inline const QString kCopy = QStringLiteral("コピー");
inline const QString kPaste = QStringLiteral("貼り付け");

// Messages.
inline const QString kLoadFailed = QStringLiteral("画像の読み込みに失敗しました。");
inline const QString kSaveFailed = QStringLiteral("画像の保存に失敗しました。");
inline const QString kRunFailed = QStringLiteral("画像の処理に失敗しました。");
inline const QString kExistsNotice = QStringLiteral(" このファイルは既に存在しています。");
inline const QString kOverwrite = QStringLiteral("上書きしますか？");

// The detail beneath a failure message (ui/reasons.h): the file and the reason.
inline const QString kDetailFile = QStringLiteral("ファイル: %1");
inline const QString kDetailReason = QStringLiteral("理由: %1");
// A run refused for its memory: width, height and the megabytes it needs.
inline const QString kRunMemoryReason
    = QStringLiteral("メモリが足りません (%1 × %2 の画像に約 %3 MB 必要です)");

// The reasons the decoder, the system and the writer give (in English, as the command line
// prints them) in Japanese. Each row is a regular expression over the whole English reason and
// its Japanese text, which gets the expression's captures as %1, %2, ...; the first row that
// matches wins, and a reason that no row matches is shown as it is.
struct ReasonText
{
    const char* english;
    QString japanese;
};
inline const ReasonText kReasons[] = {
    // Which files are opened at all (decode/picturefile.cpp).
    { "file not found", QStringLiteral("ファイルが見つかりません") },
    { "is a folder, not a picture file", QStringLiteral("画像ファイルではなく、フォルダーです") },
    { "is a pipe \\(FIFO\\), not a picture file",
        QStringLiteral("画像ファイルではなく、パイプ (FIFO) です") },
    { "is a socket, not a picture file", QStringLiteral("画像ファイルではなく、ソケットです") },
    { "is a device, not a picture file", QStringLiteral("画像ファイルではなく、デバイスです") },
    { "is not a regular file", QStringLiteral("通常のファイルではありません") },
    // Memory (decode/picturememory.h, the decoder).
    { "not enough memory for a (\\d+) × (\\d+) picture",
        QStringLiteral("メモリが足りません (%1 × %2 の画像)") },
    { "not enough memory for this picture", QStringLiteral("メモリが足りません") },
    // A picture larger than a reader or an outline takes: by the leading words, whatever follows,
    // and with the row limit where the reason gives one.
    { "a (\\d+) × (\\d+) picture is too large\\b.*\\bat most (\\d+) pixels a row.*",
        QStringLiteral("画像が大きすぎて読み込めません (%1 × %2 の画像、1 行は %3 ピクセルまで)") },
    { "a (\\d+) × (\\d+) picture is too large\\b.*",
        QStringLiteral("画像が大きすぎます (%1 × %2 の画像)") },
    // Qt's image readers.
    { "not a picture Qt can read", QStringLiteral("読み込める画像ではありません") },
    { "no picture Qt can read", QStringLiteral("読み込める画像がありません") },
    { "Unsupported image format", QStringLiteral("対応していない画像形式です") },
    { "Unable to read image data", QStringLiteral("画像のデータを読み取れません") },
    { "File not found", QStringLiteral("ファイルが見つかりません") },
    { "Unknown error", QStringLiteral("原因のわからないエラーです") },
    // The output policy and the BMP writer (export/).
    { "the folder (.+) does not exist", QStringLiteral("フォルダー %1 がありません") },
    { "it is a link to (.+), which does not exist", QStringLiteral("リンク先の %1 がありません") },
    { "the file the link points to cannot be found by its name",
        QStringLiteral("リンク先のファイルが見つかりません") },
    { "no process is reading the FIFO", QStringLiteral("FIFO を読み取るプロセスがありません") },
    { "it changed while it was (?:opened|written)",
        QStringLiteral("保存の途中で別のものに置き換わりました") },
    { "it is .+; only files, character devices and FIFOs are written",
        QStringLiteral("ファイル、キャラクター デバイス、FIFO のほかには保存できません") },
    { "picture too large for a BMP file", QStringLiteral("BMP ファイルには大きすぎる画像です") },
    // The system's texts (strerror) as the C library gives them in English.
    { "Permission denied", QStringLiteral("アクセスが許可されていません") },
    { "Operation not permitted", QStringLiteral("操作が許可されていません") },
    { "No such file or directory", QStringLiteral("ファイルまたはフォルダーがありません") },
    { "Is a directory", QStringLiteral("フォルダーです") },
    { "Not a directory", QStringLiteral("フォルダーではありません") },
    { "Input/output error", QStringLiteral("入出力エラーです") },
    { "No space left on device", QStringLiteral("ディスクの空きが足りません") },
    { "Disk quota exceeded", QStringLiteral("ディスクの使用量の上限を超えました") },
    { "Read-only file system", QStringLiteral("読み取り専用のファイル システムです") },
    { "File name too long", QStringLiteral("ファイル名が長すぎます") },
    { "File too large", QStringLiteral("ファイルが大きすぎます") },
    { "Too many levels of symbolic links", QStringLiteral("シンボリック リンクが多重すぎます") },
    { "Cannot allocate memory", QStringLiteral("メモリが足りません") },
};

// Filters of the file dialogs: "description|pattern|" pairs.
inline const QString kOpenFilter
    = QStringLiteral("すべてのファイル (*.*)|*.*|"
                     "対応する全ての画像ファイル|*.bmp;*.ico;*.cur;*.gif;*.rle;*.jpg;*.jpeg|"
                     "ビットマップ ファイル (*.bmp)|*.bmp|"
                     "JPEG ファイル(*.jpg,*.jpeg)|*.jpg;*.jpeg|"
                     "GIFファイル(*.gif)|*.gif|"
                     "アイコン ファイル(*.ico)|*.ico|"
                     "カーソル ファイル(*.cur)|*.cur|"
                     "ランレングス圧縮 ファイル(*.rle)|*.rle|");
inline const QString kSaveFilter
    = QStringLiteral("すべてのファイル (*.*)|*.*|ビットマップ ファイル (*.bmp)|*.bmp|");

} // namespace texts
