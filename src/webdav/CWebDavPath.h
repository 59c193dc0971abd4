#pragma once

#include <string>

namespace dornaset {

/// A remote path, always absolute and free of empty pieces ("//"). A folder
/// path ends with "/". The text is raw bytes; `Quoted` is what goes into a URL.
class CWebDavPath {
 public:
  static constexpr char kRoot[] = "/";
  static constexpr char kSeparator[] = "/";

  /// Empty text means the root. `isFolder` adds the trailing "/" when missing.
  CWebDavPath(const std::string& text, bool isFolder);

  /// This path followed by `text`, as a plain path: a trailing "/" that
  /// `text` brings stays, none is added.
  CWebDavPath Join(const std::string& text) const;
  /// The same path with a trailing "/".
  CWebDavPath AsFolder() const { return CWebDavPath(text_, true); }

  bool IsFolder() const;
  const std::string& Text() const { return text_; }

  /// Each piece between separators percent-encoded (every byte but ASCII
  /// letters, digits and "-._~"); the separators themselves never are.
  std::string Quoted() const;

 private:
  std::string text_;
};

}  // namespace dornaset
