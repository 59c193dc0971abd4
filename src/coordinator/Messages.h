/*
 * These are the fixed texts the coordinator shows and logs. Being inline constexpr arrays, each
 * text has one definition across every source file that includes this header.
 */
#pragma once

// The system's own texts (UTF-8), shown in the status line and logged.
namespace dornaset::messages {

inline constexpr char kRunStarted[] = "実行開始...";
inline constexpr char kReadingHardware[] = "WMI情報読込み中...";
inline constexpr char kHardwareDone[] = "WMI情報作成完了";
inline constexpr char kReadingSoftware[] = "ソフトウェア情報読込み中...";
inline constexpr char kSoftwareDone[] = "ソフトウェア情報作成完了";
inline constexpr char kReady[] = "準備完了";
inline constexpr char kOutputDone[] = "出力完了しました。";
inline constexpr char kUpdateProgress[] = "UPDATE_PROGRESS";
inline constexpr char kTotalSize[] = "TOTAL_SIZE";
inline constexpr char kUploadedSize[] = "UPLOADED_SIZE";
// A Suffix text follows a shown name, such as a base URL or a file name, that the caller puts in
// front of it.
inline constexpr char kConnectFailedSuffix[] = " に接続失敗しました。";
inline constexpr char kMakeFolderPrefix[] = "WebDAVディレクトリ ";
inline constexpr char kMakeFolderSuffix[] = " 作成に失敗しました。";
inline constexpr char kUploadFailedSuffix[] = " のアップロードに失敗しました。";
// Prefix and Suffix texts come in pairs, and the caller puts a folder between them. Config.cpp,
// for example, builds kTemporaryFolderPrefix + folder + kTemporaryFolderSuffix.
inline constexpr char kTemporaryFolderPrefix[] = "一時フォルダ ";
inline constexpr char kTemporaryFolderSuffix[] = " を作成できませんでした。";
inline constexpr char kCollectionFailedPrefix[] = "Linux情報 ";
inline constexpr char kCollectionFailedSuffix[] = " の処理中にエラーが発生しました。";
inline constexpr char kUploadStopped[] = "アップロードが中断されました。";
inline constexpr char kDataFilePrefix[] = "データファイル ";
inline constexpr char kDataFileFailedSuffix[] = " の作成に失敗しました。";
// The folder checks pair this text with a separate detail, "path: problem", rather than joining
// the two.
inline constexpr char kNoLinuxInfo[] = "Linux情報が存在しない。確認ください。";
inline constexpr char kNoOutputFolder[] = "出力フォルダを指定してください。";
inline constexpr char kErrorCaption[] = "エラーが発生";
inline constexpr char kChooseLinuxFolder[] = "Linux情報のフォルダを選択ください";
inline constexpr char kChooseOutputFolder[] = "出力フォルダを選択ください";

}  // namespace dornaset::messages
