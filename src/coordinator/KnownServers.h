#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace dornaset {

/// The keys of HTTPS servers trusted on first use, one line per server as
/// "host:port sha256//BASE64", like SSH's known_hosts. A server whose
/// certificate no CA vouches for is accepted only with the key recorded for
/// it here.
class KnownServers {
 public:
  /// $XDG_CONFIG_HOME/dornaset/known_servers, or ~/.config/dornaset/known_servers
  /// when XDG_CONFIG_HOME is unset or not an absolute path; empty when no
  /// home folder can be found either.
  static boost::filesystem::path DefaultPath();

  explicit KnownServers(boost::filesystem::path path) : path_(std::move(path)) {}

  const boost::filesystem::path& Path() const { return path_; }

  /// The key recorded for `server` ("host:port"); empty when there is none
  /// (or the file cannot be read). The first line for a server counts.
  std::string Find(const std::string& server) const;

  /// Appends the line for `server`, making the folder (0700) and the file
  /// (0600) when needed. False with `why` when it cannot be written.
  [[nodiscard]] bool Record(const std::string& server, const std::string& pin, std::string& why) const;

 private:
  boost::filesystem::path path_;
};

}  // namespace dornaset
