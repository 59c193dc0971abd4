#pragma once

// The window's own texts (UTF-8), beside the coordinator's in
// coordinator/Messages.h.
namespace dornaset::messages {

/// A Config.ini that exists but cannot be read (a link loop, an unreadable
/// folder on its way): prefix + its path + suffix.
inline constexpr char kConfigUnreadablePrefix[] = "設定ファイル ";
inline constexpr char kConfigUnreadableSuffix[] = " を読み込めませんでした。";
/// The line below a job's failures in the error box: where its data files
/// and operations.log are.
inline constexpr char kOutputFolderLine[] = "出力フォルダ: ";

}  // namespace dornaset::messages
