// The whole road through the window: a click, the prompts answered, the job
// collected, encrypted and delivered to the real WebDAV servers that
// tests/servers/start runs on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coordinator/Messages.h"
#include "shell/CDornasetDlg.h"
#include "shell/ScriptedPlatform.h"
#include "support/TempDir.h"
#include "webdav/DavServers.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::DavServer;
using test::ReadFileBytes;
using test::ScriptedPlatform;
using test::TempDir;

const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd";

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// One application object for the whole binary, made before any test runs.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No display is needed: the window runs offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[19] = "shell_upload_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Points the system temporary folder, where each job with Config.ini makes
// its output folder, at a folder of the test's own.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~ScopedTempDir() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

 private:
  TempDir dir_;
  std::string old_;
};

std::string ConfigFor(const DavServer& server, bool https, const std::string& password) {
  const std::string port = server.baseUrl.substr(server.baseUrl.rfind(':') + 1);
  return "127.0.0.1\n" + port + "\n" + (https ? "1" : "0") + "\n" + test::ServerSetting("DORNASET_DAV_USER") + "\n" +
         password + "\n";
}

struct Progress {
  std::string total;
  std::string uploaded;
};

// Hears the coordinator's events next to the window while the job runs.
class ProgressRecorder final : public CAbstractListener {
 public:
  std::vector<Progress> events;
  void OnMessage(const std::string&) override {}
  void OnEvent(const std::string& name, const KeyValueMap& values) override {
    if (name == messages::kUpdateProgress) {
      events.push_back({Lookup(values, messages::kTotalSize), Lookup(values, messages::kUploadedSize)});
    }
  }
};

// One click of 開始 on a window whose executable folder holds `config`.
struct Job {
  TempDir executable;
  ScriptedPlatform platform;
  CDornasetDlg dialog{platform};
  ProgressRecorder progress;
  std::vector<std::string> shown;

  explicit Job(const std::string& config) {
    executable.Write("Config.ini", config);
    platform.executableFolder = Q(executable.path());
    platform.answers << Q(kSample);
    QObject::connect(dialog.findChild<QLineEdit*>(QStringLiteral("statusLine")), &QLineEdit::textChanged,
                     [this](const QString& text) { shown.push_back(text.toStdString()); });
    dialog.show();
    dialog.Coordinator().AddListener(&progress);
    dialog.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
  }
  const QProgressBar& Bar() { return *dialog.findChild<QProgressBar*>(QStringLiteral("progressBar")); }
};

const std::vector<std::string> kStages = {
    messages::kReady,           messages::kRunStarted,   messages::kReadingHardware, messages::kHardwareDone,
    messages::kReadingSoftware, messages::kSoftwareDone, messages::kOutputDone,
};

// The file as the server stored it, in whichever hour folder the job used.
fs::path Delivered(const DavServer& server, const std::string& name) {
  for (const auto& hour : fs::directory_iterator(server.root / "SPOOL" / "agent" / "data")) {
    if (fs::exists(hour.path() / name)) return hour.path() / name;
  }
  return {};
}

TEST(DialogUpload, AClickDeliversBothFilesAndFillsTheBar) {
  for (const auto& [server, https] : {std::pair{test::ApacheHttp(), false}, std::pair{test::ApacheHttps(), true}}) {
    SCOPED_TRACE(server.name);
    ScopedTempDir temp;
    Job job(ConfigFor(server, https, test::ServerSetting("DORNASET_DAV_PASSWORD")));

    EXPECT_EQ(job.platform.calls, QStringList({"exe", ScriptedPlatform::ChooseLinux()}));
    // A delivery has no closing words: the window keeps "出力完了しました。".
    EXPECT_EQ(job.shown, kStages);

    std::uintmax_t total = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(job.dialog.Coordinator().OutputFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("KZ", 0) != 0) continue;
      names.push_back(name);
      total += fs::file_size(entry.path());
      const fs::path remote = Delivered(server, name);
      ASSERT_FALSE(remote.empty()) << name;
      EXPECT_EQ(ReadFileBytes(remote), ReadFileBytes(entry.path())) << name;
      fs::remove(remote);
    }
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(job.progress.events.size(), 2u);
    EXPECT_EQ(job.progress.events[0].total, std::to_string(total));
    EXPECT_EQ(job.progress.events[1].uploaded, std::to_string(total));
    EXPECT_EQ(job.Bar().maximum(), static_cast<int>(total));
    EXPECT_EQ(job.Bar().value(), static_cast<int>(total));
    EXPECT_EQ(job.dialog.Coordinator().Listeners().size(), 1u);

    // Both listeners share one spool: the next job must not name its files
    // within the same second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
}

// Upload problems are status lines, never boxes, and leave the bar alone.
TEST(DialogUpload, AFailedDeliveryIsTheLastStatusLine) {
  struct Case {
    DavServer server;
    std::string password;
    std::string prefix;  // of the last status line
    std::string suffix;
  };
  const std::string password = test::ServerSetting("DORNASET_DAV_PASSWORD");
  const DavServer apache = test::ApacheHttp();
  const Case cases[] = {
      {apache, "wrong-password", apache.baseUrl + messages::kConnectFailedSuffix, ""},
      {test::ApacheWithoutAgentData(), password, messages::kMakeFolderPrefix, messages::kMakeFolderSuffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server.name);
    ScopedTempDir temp;
    Job job(ConfigFor(c.server, false, c.password));

    ASSERT_EQ(job.platform.calls.size(), 3);
    EXPECT_EQ(job.platform.calls.mid(0, 2), QStringList({"exe", ScriptedPlatform::ChooseLinux()}));
    ASSERT_EQ(job.shown.size(), kStages.size() + 1);
    EXPECT_EQ(std::vector<std::string>(job.shown.begin(), job.shown.end() - 1), kStages);
    const std::string& last = job.shown.back();
    EXPECT_EQ(last.rfind(c.prefix, 0), 0u) << last;
    EXPECT_TRUE(last.size() >= c.suffix.size() &&
                last.compare(last.size() - c.suffix.size(), c.suffix.size(), c.suffix) == 0)
        << last;
    EXPECT_EQ(job.dialog.StatusText().toStdString(), last);
    EXPECT_EQ(job.platform.calls[2], "error|" + QString::fromStdString(last));
    EXPECT_TRUE(job.progress.events.empty());
    EXPECT_EQ(job.Bar().maximum(), 100);
    EXPECT_EQ(job.Bar().value(), 0);
  }
}

}  // namespace
}  // namespace dornaset
