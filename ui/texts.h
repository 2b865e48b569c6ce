// SPDX-License-Identifier: MIT
#pragma once

#include <QImageReader>
#include <QString>
#include <cerrno>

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

// The main window's menu (right click) and the dialog of the outline settings it opens. The menu
// entry reads kSettingsChanged, checked, with kSettingsChangedTip, while any setting differs from
// its default.
inline const QString kSettingsEntry = QStringLiteral("輪郭の設定...");
inline const QString kSettingsChanged = QStringLiteral("輪郭の設定 (変更あり)...");
inline const QString kSettingsChangedTip
    = QStringLiteral("既定と異なる輪郭の設定で「ラクネ開始」します");
inline const QString kSettingsDefaults = QStringLiteral("既定に戻す");
inline const QString kSettingsTitle = QStringLiteral("輪郭の設定");
inline const QString kThicknessLabel = QStringLiteral("太さ");
inline const QString kThicknessSuffix = QStringLiteral(" ピクセル");
inline const QString kShapeLabel = QStringLiteral("形");
inline const QString kShapeSteps = QStringLiteral("角またはひし形 (角取りの設定による)");
inline const QString kShapeRound = QStringLiteral("丸");
inline const QString kShadeLabel = QStringLiteral("陰影");
inline const QString kShadeCheckBox = QStringLiteral("図形の色を暗くして塗る");
inline const QString kShadeFactor = QStringLiteral("暗さ");
inline const QString kGrowCheckBox = QStringLiteral("画像の周りを太さの分だけ広げる");
inline const QString kInsideCheckBox = QStringLiteral("図形の内側に描く");
inline const QString kOutlineOnlyCheckBox = QStringLiteral("輪郭だけを残す (ほかは背景色)");
inline const QString kToleranceLabel = QStringLiteral("背景色の許容差");
inline const QString kAlphaCheckBox = QStringLiteral("透明な部分を背景とする");
inline const QString kAlphaThresholdLabel = QStringLiteral("透明度のしきい値");
// The menu's saves beside the save command: the cut path of the last run as SVG (exact, or smoothed
// within half a pixel), and every frame of an animated GIF outlined into an animated GIF; while
// the frames are written the main window's caption counts them (frames done, all frames).
inline const QString kCutPathEntry = QStringLiteral("切り抜き線を保存...");
inline const QString kCutPathSmoothEntry = QStringLiteral("切り抜き線を保存 (なめらか)...");
inline const QString kFramesEntry = QStringLiteral("全コマを保存...");
inline const QString kSavingFrames = QStringLiteral("ファイルの保存中... (%1 / %2 コマ)");
inline const QString kOk = QStringLiteral("OK");
inline const QString kCancel = QStringLiteral("キャンセル");

// Messages.
inline const QString kLoadFailed = QStringLiteral("画像の読み込みに失敗しました。");
inline const QString kSaveFailed = QStringLiteral("画像の保存に失敗しました。");
inline const QString kRunFailed = QStringLiteral("画像の処理に失敗しました。");
inline const QString kExistsNotice = QStringLiteral(" このファイルは既に存在しています。");
inline const QString kOverwrite = QStringLiteral("上書きしますか？");
// A run by the alpha of a picture loaded while that setting was off: the alpha was not kept.
inline const QString kAlphaNotKept
    = QStringLiteral("透明な部分を背景とするには、この設定のまま画像を読み込み直してください");

// The detail beneath a failure message (ui/reasons.h): the file and the reason.
inline const QString kDetailFile = QStringLiteral("ファイル: %1");
inline const QString kDetailReason = QStringLiteral("理由: %1");
// A run refused for its memory: width, height and the megabytes it needs.
inline const QString kRunMemoryReason
    = QStringLiteral("メモリが足りません (%1 × %2 の画像に約 %3 MB 必要です)");

// The reasons the decoder and the writer give in their own words (in English, as the command line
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
    // Qt's image readers, as the decoder words what they do not say, and the icons it refuses.
    { "not a picture Qt can read", QStringLiteral("読み込める画像ではありません") },
    { "no picture Qt can read", QStringLiteral("読み込める画像がありません") },
    { "the icon's colour table claims (\\d+) colours \\(at most 256\\)",
        QStringLiteral("アイコンの色数が正しくありません (%1 色とあります。256 色まで)") },
    { "the icon's table of contents claims an entry of (\\d+) bytes in a file of (\\d+) bytes",
        QStringLiteral(
            "アイコンの目次が正しくありません (%2 バイトのファイルに %1 バイトの項目)") },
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
    { "a GIF holds at most (\\d+) pixels a side",
        QStringLiteral("GIF ファイルには大きすぎる画像です (1 辺 %1 ピクセルまで)") },
    { "no file name given", QStringLiteral("ファイル名がありません") },
    { "it is a link owned by another user \\(uid (\\d+)\\); not following it",
        QStringLiteral("ほかのユーザー (uid %1) のリンクなので、たどりません") },
};

// The reasons of Qt's image readers by their error code, whatever language Qt's own text is in.
struct ReaderReasonText
{
    QImageReader::ImageReaderError error;
    QString japanese;
};
inline const ReaderReasonText kReaderReasons[] = {
    { QImageReader::UnknownError, QStringLiteral("原因のわからないエラーです") },
    { QImageReader::FileNotFoundError, QStringLiteral("ファイルが見つかりません") },
    { QImageReader::DeviceError, QStringLiteral("ファイルを読み取れません") },
    { QImageReader::UnsupportedFormatError, QStringLiteral("対応していない画像形式です") },
    { QImageReader::InvalidDataError, QStringLiteral("画像のデータを読み取れません") },
};

// The system's reasons by their errno value, whatever language the C library words them in.
struct SystemReasonText
{
    int errorNumber;
    QString japanese;
};
inline const SystemReasonText kSystemReasons[] = {
    { EACCES, QStringLiteral("アクセスが許可されていません") },
    { EPERM, QStringLiteral("操作が許可されていません") },
    { ENOENT, QStringLiteral("ファイルまたはフォルダーがありません") },
    { EISDIR, QStringLiteral("フォルダーです") },
    { ENOTDIR, QStringLiteral("フォルダーではありません") },
    { EIO, QStringLiteral("入出力エラーです") },
    { ENOSPC, QStringLiteral("ディスクの空きが足りません") },
    { EDQUOT, QStringLiteral("ディスクの使用量の上限を超えました") },
    { EROFS, QStringLiteral("読み取り専用のファイル システムです") },
    { ENAMETOOLONG, QStringLiteral("ファイル名が長すぎます") },
    { EFBIG, QStringLiteral("ファイルが大きすぎます") },
    { ELOOP, QStringLiteral("シンボリック リンクが多重すぎます") },
    { ENOMEM, QStringLiteral("メモリが足りません") },
    { EBUSY, QStringLiteral("ファイルまたはデバイスが使用中です") },
    { ETXTBSY, QStringLiteral("ファイルが使用中です") },
    { EMFILE, QStringLiteral("開いているファイルが多すぎます") },
    { ENFILE, QStringLiteral("システムで開いているファイルが多すぎます") },
    { EAGAIN, QStringLiteral("一時的に使用できません。もう一度お試しください") },
    { ENXIO, QStringLiteral("デバイスがありません") },
    { ENODEV, QStringLiteral("デバイスがありません") },
    { EXDEV, QStringLiteral("別のファイル システムへは移せません") },
    { EEXIST, QStringLiteral("ファイルが既にあります") },
    { EINVAL, QStringLiteral("引数が正しくありません") },
    { ESTALE, QStringLiteral("ネットワーク上のファイルが無効になりました") },
    { EOVERFLOW, QStringLiteral("値が大きすぎます") },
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
inline const QString kCutPathFilter
    = QStringLiteral("すべてのファイル (*.*)|*.*|SVG ファイル (*.svg)|*.svg|");
inline const QString kFramesFilter
    = QStringLiteral("すべてのファイル (*.*)|*.*|GIFファイル(*.gif)|*.gif|");

} // namespace texts
