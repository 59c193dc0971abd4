// Where the configuration is found: beside the program, else in the
// operator's own configuration folder.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <unistd.h>

#include "coordinator/CTransferCoordinator.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs the test from `folder`, so a relative variable would resolve there.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() { fs::current_path(old_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  fs::path old_;
};

void WriteConfig(const fs::path& path, const std::string& host) {
  fs::create_directories(path.parent_path());
  std::ofstream(path.string(), std::ios::binary) << host << '\n';
}

enum Place { kNowhere, kBeside, kXdg, kHomeConfig };

struct LookupCase {
  const char* name;
  bool besideFile;       // Config.ini in the executable folder
  bool xdgFile;          // $XDG_CONFIG_HOME/dornaset/Config.ini
  bool homeFile;         // $HOME/.config/dornaset/Config.ini
  const char* xdgValue;  // "abs": the temporary folder; "rel": a relative name; nullptr: unset
  Place expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ConfigLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ConfigLookup, FindsTheRightFileOrNone) {
  const LookupCase& c = GetParam();
  TempDir exe;
  TempDir xdg;
  TempDir home;
  TempDir cwd;
  if (c.besideFile) WriteConfig(exe.path() / "Config.ini", "beside.example");
  if (c.xdgFile) WriteConfig(xdg.path() / "dornaset" / "Config.ini", "xdg.example");
  if (c.homeFile) WriteConfig(home.path() / ".config" / "dornaset" / "Config.ini", "home.example");
  // A file the relative variable would name from the current folder.
  WriteConfig(cwd.path() / "rel" / "dornaset" / "Config.ini", "relative.example");

  std::optional<std::string> xdgValue;
  if (c.xdgValue != nullptr) xdgValue = std::string(c.xdgValue) == "abs" ? xdg.path().string() : "rel";
  const ScopedEnv setXdg("XDG_CONFIG_HOME", xdgValue);
  const ScopedEnv setHome("HOME", home.path().string());
  const ScopedCurrentFolder inCwd(cwd.path());

  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(exe.path());
  switch (c.expected) {
    case kNowhere:
      EXPECT_TRUE(coordinator.ConfigMissing());
      // The absent file is named beside the program, never in a user folder.
      EXPECT_EQ(coordinator.ConfigPath(), exe.path() / "Config.ini");
      return;
    case kBeside:
      EXPECT_EQ(coordinator.ConfigPath(), exe.path() / "Config.ini");
      break;
    case kXdg:
      EXPECT_EQ(coordinator.ConfigPath(), xdg.path() / "dornaset" / "Config.ini");
      break;
    case kHomeConfig:
      EXPECT_EQ(coordinator.ConfigPath(), home.path() / ".config" / "dornaset" / "Config.ini");
      break;
  }
  ASSERT_FALSE(coordinator.ConfigMissing());
  coordinator.LoadConfig();
  const char* host = c.expected == kBeside ? "beside.example" : c.expected == kXdg ? "xdg.example" : "home.example";
  EXPECT_EQ(coordinator.ServerHost(), host);
  fs::remove_all(coordinator.OutputFolder());
}

INSTANTIATE_TEST_SUITE_P(
    Places, ConfigLookup,
    ::testing::Values(LookupCase{"BesideOnly", true, false, false, "abs", kBeside},
                      LookupCase{"BesideWinsOverTheUserFolder", true, true, true, "abs", kBeside},
                      LookupCase{"XdgWhenNothingBeside", false, true, true, "abs", kXdg},
                      LookupCase{"HomeConfigWithoutXdg", false, false, true, nullptr, kHomeConfig},
                      LookupCase{"EmptyXdgMeansUnset", false, false, true, "", kHomeConfig},
                      // A set XDG_CONFIG_HOME replaces ~/.config; it is not a second place.
                      LookupCase{"XdgSetButEmptyDoesNotFallBackToHome", false, false, true, "abs", kNowhere},
                      // Relative: ignored, so ~/.config applies, and the file the relative
                      // name would reach from the current folder is never read.
                      LookupCase{"RelativeXdgIsIgnored", false, false, false, "rel", kNowhere},
                      LookupCase{"RelativeXdgFallsBackToHome", false, false, true, "rel", kHomeConfig},
                      LookupCase{"NoFileAnywhere", false, false, false, "abs", kNowhere}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(ConfigLookup, WithoutHomeOrXdgOnlyTheExecutableFolderCounts) {
  TempDir exe;
  const ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
  const ScopedEnv noHome("HOME", std::nullopt);
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(exe.path());
  EXPECT_TRUE(coordinator.ConfigMissing());
  WriteConfig(exe.path() / "Config.ini", "beside.example");
  EXPECT_FALSE(coordinator.ConfigMissing());
}

TEST(ConfigLookup, AnExplicitPathIsUsedEvenWhenTheUserFolderHasOne) {
  TempDir exe;
  TempDir xdg;
  WriteConfig(xdg.path() / "dornaset" / "Config.ini", "xdg.example");
  const ScopedEnv setXdg("XDG_CONFIG_HOME", xdg.path().string());
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(exe.path());
  coordinator.SetConfigPath(exe.path() / "other.ini");
  EXPECT_EQ(coordinator.ConfigPath(), exe.path() / "other.ini");
  EXPECT_TRUE(coordinator.ConfigMissing());
}

// The sample shipped with the package must be usable as it stands: its
// explanations follow the five value lines, where the reader stops.
TEST(ConfigLookup, TheShippedSampleReadsAsItsFiveValueLines) {
  TempDir exe;
  fs::copy_file(fs::path(DORNASET_SOURCE_DIR) / "doc" / "examples" / "Config.ini", exe.path() / "Config.ini");
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(exe.path());
  coordinator.LoadConfig();
  EXPECT_EQ(coordinator.ServerHost(), "inventory.example.com");
  EXPECT_EQ(coordinator.ServerPort(), "443");
  EXPECT_TRUE(coordinator.UseHttps());
  EXPECT_EQ(coordinator.UserName(), "dornaset");
  EXPECT_EQ(coordinator.Password(), "change-this-password");
  fs::remove_all(coordinator.OutputFolder());
}

}  // namespace
}  // namespace dornaset
