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

// Messages.
inline const QString kLoadFailed = QStringLiteral("画像の読み込みに失敗しました。");
inline const QString kSaveFailed = QStringLiteral("画像の保存に失敗しました。");
inline const QString kRunFailed = QStringLiteral("画像の処理に失敗しました。");
inline const QString kExistsNotice = QStringLiteral(" このファイルは既に存在しています。");
inline const QString kOverwrite = QStringLiteral("上書きしますか？");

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
