/*
 * Checks how CTransferCoordinator fans events out to listeners, writes operations.log, reads
 * Config.ini, runs a collection or a whole job, and validates its input folders. A coordinator
 * always counts itself as a listener, and AddListener adds others. Notify and SendProgress reach
 * every listener and append one record to operations.log, but only once an output folder is set.
 * SetExecutableFolder or SetConfigPath must come before LoadConfig, which fills the server
 * settings and usually creates a fresh temporary output folder. RunCollection and RunJob build the
 * record and the data files, and Cleanup resets the coordinator for the next job.
 */
#include "coordinator/CTransferCoordinator.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/LocalTime.h"
#include "coordinator/Messages.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ReadFileBytes;
using test::ScopedClock;
using test::TempDir;

// 2026-12-07 10:05:09 in Tokyo (ctest runs every test with TZ=Asia/Tokyo).
constexpr long long kMorning = 1796605509;
// Four hours past kMorning, so the wall clock reads 14 and the twelve-hour log shows 02 (see
// LogUsesTheTwelveHourClockWithoutMarker).
constexpr long long kAfternoon = kMorning + 4 * 3600;  // 14:05:09

// Keeps events and plain messages in arrival order, so tests can compare exact sequences rather
// than just counts.
struct RecordingListener : CAbstractListener {
  std::vector<std::pair<std::string, KeyValueMap>> events;
  std::vector<std::string> messages;
  void OnMessage(const std::string& message) override { messages.push_back(message); }
  void OnEvent(const std::string& name, const KeyValueMap& values) override { events.emplace_back(name, values); }
  // Drops the values so a test can compare the order of stage names alone.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.first);
    return names;
  }
};

// Reads the raw bytes, so a missing record separator or a CR before an LF stays visible in
// comparisons.
std::string Log(const TempDir& dir) { return ReadFileBytes(dir.path() / "operations.log"); }

// The coordinator registers itself on construction, so the set holds one entry before any
// AddListener call; a Cleanup must return it to this state.
TEST(Coordinator, StartsIdleWithItselfAsTheOnlyListener) {
  CTransferCoordinator coordinator;
  EXPECT_EQ(coordinator.Listeners().size(), 1u);
  EXPECT_TRUE(coordinator.Listeners().count(&coordinator));
  EXPECT_EQ(coordinator.Record(), nullptr);
  EXPECT_EQ(coordinator.HardwareManager(), nullptr);
  EXPECT_EQ(coordinator.SoftwareManager(), nullptr);
}

TEST(Coordinator, NotifyReachesEveryListenerAndTheLog) {
  TempDir out;
  ScopedClock clock(kMorning);
  CTransferCoordinator coordinator;
  coordinator.SetOutputFolder(out.path());
  RecordingListener dialog;
  coordinator.AddListener(&dialog);
  // Listeners() supports count, so it behaves as a set: adding the same pointer again must not
  // double each event.
  coordinator.AddListener(&dialog);  // registered twice, called once
  // With an empty map, the log record is just the bracketed timestamp followed by the name.
  coordinator.Notify("first", EmptyMap());
  coordinator.Notify("second", EmptyMap());
  ASSERT_EQ(dialog.events.size(), 2u);
  EXPECT_EQ(dialog.events[0].first, "first");
  EXPECT_TRUE(dialog.events[0].second.empty());
  // No line terminator between records.
  EXPECT_EQ(Log(out), "[07-12-2026 10:05:09]first[07-12-2026 10:05:09]second");
}

TEST(Coordinator, LogUsesTheTwelveHourClockWithoutMarker) {
  TempDir out;
  ScopedClock clock(kAfternoon);
  CTransferCoordinator coordinator;
  coordinator.SetOutputFolder(out.path());
  coordinator.WriteLog("x");
  EXPECT_EQ(Log(out), "[07-12-2026 02:05:09]x");
}

TEST(Coordinator, ProgressEventCarriesTwoKeysAndIsLoggedWithCrLf) {
  TempDir out;
  ScopedClock clock(kMorning);
  CTransferCoordinator coordinator;
  coordinator.SetOutputFolder(out.path());
  RecordingListener dialog;
  coordinator.AddListener(&dialog);
  // Argument order is uploaded, then total. Both are sent as decimal strings, and the log puts
  // each key:value after a CRLF, in the map's key order, so TOTAL_SIZE comes before UPLOADED_SIZE.
  coordinator.SendProgress(600, 1234);
  ASSERT_EQ(dialog.events.size(), 1u);
  EXPECT_EQ(dialog.events[0].first, "UPDATE_PROGRESS");
  EXPECT_EQ(dialog.events[0].second, (KeyValueMap{{"TOTAL_SIZE", "1234"}, {"UPLOADED_SIZE", "600"}}));
  EXPECT_EQ(Log(out), "[07-12-2026 10:05:09]UPDATE_PROGRESS\r\nTOTAL_SIZE:1234\r\nUPLOADED_SIZE:600");
}

TEST(Coordinator, NegativeProgressIsFormattedAsSignedDecimal) {
  CTransferCoordinator coordinator;
  RecordingListener dialog;
  coordinator.AddListener(&dialog);
  // A negative uploaded count is passed through as "-1" rather than being clamped or wrapped to an
  // unsigned value.
  coordinator.SendProgress(-1, 0);
  EXPECT_EQ(Lookup(dialog.events.at(0).second, "UPLOADED_SIZE"), "-1");
  EXPECT_EQ(Lookup(dialog.events.at(0).second, "TOTAL_SIZE"), "0");
}

TEST(Coordinator, CleanupLeavesOnlyTheCoordinatorAsListener) {
  TempDir out;
  CTransferCoordinator coordinator;
  coordinator.SetOutputFolder(out.path());
  RecordingListener dialog;
  coordinator.AddListener(&dialog);
  // Cleanup detaches every added listener but keeps the coordinator itself, so a later Notify is
  // still logged but no longer reaches the dialog.
  coordinator.Cleanup();  // nothing to delete: a job that stopped early
  coordinator.Notify("later", EmptyMap());
  EXPECT_TRUE(dialog.events.empty());
  EXPECT_NE(Log(out).find("later"), std::string::npos);
}

TEST(Coordinator, LogRecordsWithoutAnOutputFolderAreDropped) {
  TempDir cwd;
  const fs::path old = fs::current_path();
  // The working directory is switched to a scratch folder so that a fallback write into the
  // current directory would show up there.
  fs::current_path(cwd.path());
  {
    CTransferCoordinator coordinator;
    coordinator.WriteLog("nowhere");
  }
  fs::current_path(old);
  EXPECT_FALSE(fs::exists(cwd.path() / "operations.log"));
}

TEST(Coordinator, LogIntoAMissingFolderIsDroppedSilently) {
  TempDir out;
  CTransferCoordinator coordinator;
  // WriteLog must not create a missing output folder; the record is simply lost.
  coordinator.SetOutputFolder(out.path() / "missing");
  coordinator.WriteLog("x");
  EXPECT_FALSE(fs::exists(out.path() / "missing"));
}

// LoadConfig creates a temporary output folder outside any TempDir, so Load remembers it in made_
// and TearDown deletes it.
class ConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    boost::system::error_code ec;
    // The error_code overload keeps teardown from throwing if the folder is already gone.
    if (!made_.empty()) fs::remove_all(made_, ec);
  }
  CTransferCoordinator& Load(const std::string& content) {
    exe_.Write("Config.ini", content);
    coordinator_.SetExecutableFolder(exe_.path());
    coordinator_.LoadConfig();
    made_ = coordinator_.OutputFolder();
    return coordinator_;
  }
  TempDir exe_;
  CTransferCoordinator coordinator_;
  fs::path made_;
};

TEST_F(ConfigTest, FiveTrimmedLines) {
  // Each line is trimmed of surrounding spaces and CR. A sixth line is ignored, and the password
  // keeps its inner colon and space.
  auto& c = Load(" dav.example \r\n8080\r\n1  \r\nuser\r\np:w d\r\nignored\r\n");
  EXPECT_EQ(c.ServerHost(), "dav.example");
  EXPECT_EQ(c.ServerPort(), "8080");
  EXPECT_TRUE(c.UseHttps());
  EXPECT_EQ(c.UserName(), "user");
  EXPECT_EQ(c.Password(), "p:w d");
}

TEST_F(ConfigTest, OnlyTheExactTextOneSelectsHttps) {
  // Only a third line that trims to exactly "1" enables HTTPS. Each loop pass uses its own
  // coordinator, which the fixture does not track, so it removes that temporary folder itself.
  for (const char* third : {"true", "01", "", "1x"}) {
    TempDir exe;
    exe.Write("Config.ini", std::string("h\n1\n") + third + "\n");
    CTransferCoordinator c;
    c.SetExecutableFolder(exe.path());
    c.LoadConfig();
    EXPECT_FALSE(c.UseHttps()) << third;
    fs::remove_all(c.OutputFolder());
  }
}

TEST_F(ConfigTest, MissingLinesReadAsEmpty) {
  // Lines beyond the end of the file read as empty strings, and an empty third line means plain
  // HTTP.
  auto& c = Load("host\n80");
  EXPECT_EQ(c.ServerHost(), "host");
  EXPECT_EQ(c.ServerPort(), "80");
  EXPECT_FALSE(c.UseHttps());
  EXPECT_EQ(c.UserName(), "");
  EXPECT_EQ(c.Password(), "");
}

TEST_F(ConfigTest, EachJobGetsAFreshOwnerOnlyTemporaryFolder) {
  auto& c = Load("");
  EXPECT_FALSE(c.ConfigMissing());  // an empty Config.ini still counts
  const fs::path first = c.OutputFolder();
  EXPECT_EQ(first.parent_path(), fs::temp_directory_path());
  const std::string name = first.filename().string();
  // The folder name is the fixed prefix followed by exactly 19 more characters.
  ASSERT_EQ(name.size(), std::string("kz-transer").size() + 19);
  EXPECT_EQ(name.rfind("kz-transer", 0), 0u);
  EXPECT_TRUE(fs::is_directory(first));
  // Masking with all_all and comparing to owner_all requires mode 0700, with no group or other
  // bits.
  EXPECT_EQ(fs::status(first).permissions() & fs::all_all, fs::owner_all);
  // A second LoadConfig creates a new folder rather than reusing the first, so the first is
  // removed by hand and made_ is moved to the second.
  c.LoadConfig();
  EXPECT_NE(c.OutputFolder(), first);
  fs::remove_all(first);
  made_ = c.OutputFolder();
}

TEST_F(ConfigTest, AFolderNamedConfigIniCountsAsPresentWithEmptyValues) {
  // ConfigMissing tests only whether the path exists, so a directory with that name counts as
  // present and yields empty values.
  fs::create_directory(exe_.path() / "Config.ini");
  coordinator_.SetExecutableFolder(exe_.path());
  EXPECT_FALSE(coordinator_.ConfigMissing());
  coordinator_.LoadConfig();
  made_ = coordinator_.OutputFolder();
  EXPECT_EQ(coordinator_.ServerHost(), "");
  EXPECT_FALSE(made_.empty());
}

TEST(Config, AbsentConfigChangesNothing) {
  TempDir exe;
  TempDir out;
  CTransferCoordinator c;
  c.SetExecutableFolder(exe.path());
  c.SetOutputFolder(out.path());
  // With no Config.ini, LoadConfig leaves the output folder that was set and creates no temporary
  // one.
  EXPECT_TRUE(c.ConfigMissing());
  c.LoadConfig();
  EXPECT_EQ(c.OutputFolder(), out.path());
}

TEST(Config, AnExplicitPathReplacesTheExecutableFolder) {
  TempDir dir;
  CTransferCoordinator c;
  c.SetExecutableFolder(dir.path());
  // TempDir::Write returns the written path, which replaces the executable-folder lookup.
  c.SetConfigPath(dir.Write("elsewhere.ini", "example.org\n"));
  c.LoadConfig();
  EXPECT_EQ(c.ServerHost(), "example.org");
  fs::remove_all(c.OutputFolder());
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  // Saves any previous value before overwriting, so the destructor can restore it or unset a
  // variable that did not exist before.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copying is deleted so that the restore in the destructor runs exactly once.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Config, AKeptOutputFolderTakesTheJobInsteadOfATemporaryOne) {
  TempDir exe;
  TempDir out;
  TempDir temporary;
  // TMPDIR points at an empty folder, so is_empty below proves that no temporary output folder was
  // made.
  const ScopedVariable tmpdir("TMPDIR", temporary.path().string());
  exe.Write("Config.ini", "dav.example\n8080\n0\nagent\nsecret\n");

  CTransferCoordinator kept;
  kept.SetExecutableFolder(exe.path());
  kept.SetOutputFolder(out.path());
  // With KeepOutputFolder(true), LoadConfig still reads the settings but keeps the given output
  // folder.
  kept.KeepOutputFolder(true);
  kept.LoadConfig();
  EXPECT_FALSE(kept.ConfigMissing());
  EXPECT_EQ(kept.ServerHost(), "dav.example");
  EXPECT_EQ(kept.Password(), "secret");
  EXPECT_EQ(kept.OutputFolder(), out.path());
  EXPECT_TRUE(fs::is_empty(temporary.path()));

  // The same set-up without the switch still gets a fresh temporary folder.
  CTransferCoordinator usual;
  usual.SetExecutableFolder(exe.path());
  usual.SetOutputFolder(out.path());
  usual.LoadConfig();
  // Without the switch, the temporary folder is created under TMPDIR.
  EXPECT_EQ(usual.OutputFolder().parent_path(), temporary.path());
}

TEST(Config, ALocalOnlyJobIgnoresTheConfigurationItFinds) {
  TempDir exe;
  TempDir out;
  // A server nobody listens on: an upload would fail the job.
  exe.Write("Config.ini", "127.0.0.1\n1\n0\nagent\nsecret\n");
  CTransferCoordinator c;
  c.SetExecutableFolder(exe.path());
  // In local-only mode, ConfigMissing reports true even though the file exists, so LoadConfig
  // fills no server settings and makes no temporary folder.
  c.SetLocalOnly(true);
  c.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "centos79_hp_dl180g6");
  c.SetOutputFolder(out.path());
  EXPECT_TRUE(c.ConfigMissing());
  c.LoadConfig();
  EXPECT_EQ(c.ServerHost(), "");
  EXPECT_EQ(c.Password(), "");
  EXPECT_EQ(c.OutputFolder(), out.path());

  RecordingListener presenter;
  // The job finishes locally with no delivery target, and both data files land in the chosen
  // output folder.
  const JobOutcome outcome = c.RunJob(presenter);
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.local);
  EXPECT_EQ(outcome.deliveredTo, "");
  EXPECT_EQ(outcome.dataFiles.size(), 2u);
  for (const fs::path& file : outcome.dataFiles) EXPECT_EQ(file.parent_path(), out.path());
}

class CollectionTest : public ::testing::Test {
 protected:
  // Keeps only entries whose names start with "KZ", which excludes operations.log, and sorts them
  // so the comparison does not depend on directory order.
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("KZ", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir out_;
};

TEST_F(CollectionTest, StageMessagesInOrderAndTwoDataFiles) {
  ScopedClock clock(kMorning);
  CTransferCoordinator coordinator;
  coordinator.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd");
  coordinator.SetOutputFolder(out_.path());
  RecordingListener dialog;
  coordinator.AddListener(&dialog);
  // The stage events arrive in a fixed order, and both data file names end with the fixed clock's
  // time written as digits.
  EXPECT_TRUE(coordinator.RunCollection());
  EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"実行開始...", "WMI情報読込み中...", "WMI情報作成完了",
                                                      "ソフトウェア情報読込み中...", "ソフトウェア情報作成完了"}));
  ASSERT_NE(coordinator.Record(), nullptr);
  EXPECT_EQ(coordinator.Record()->machines.size(), 1u);
  EXPECT_EQ(DataFiles(), (std::vector<std::string>{"KZ-0-0120261207100509.dat", "KZ-0-1220261207100509.dat"}));
  EXPECT_EQ(
      Log(out_),
      "[07-12-2026 10:05:09]実行開始...[07-12-2026 10:05:09]WMI情報読込み中...[07-12-2026 10:05:09]WMI情報作成完了"
      "[07-12-2026 10:05:09]ソフトウェア情報読込み中...[07-12-2026 10:05:09]ソフトウェア情報作成完了");
  // Cleanup frees the record and both managers, so a later job cannot see them.
  coordinator.Cleanup();
  EXPECT_EQ(coordinator.Record(), nullptr);
  EXPECT_EQ(coordinator.HardwareManager(), nullptr);
  EXPECT_EQ(coordinator.SoftwareManager(), nullptr);
}

TEST_F(CollectionTest, ASecondJobStartsFromANewRecord) {
  CTransferCoordinator coordinator;
  coordinator.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd");
  coordinator.SetOutputFolder(out_.path());
  ASSERT_TRUE(coordinator.RunCollection());
  const std::string firstHost = coordinator.Record()->machines.at(0).hostName;
  // Cleanup between the runs, together with a different sample folder, must give a record with
  // only the new host instead of one merged with the first.
  coordinator.Cleanup();
  coordinator.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "thismachine_debian12_vm");
  ASSERT_TRUE(coordinator.RunCollection());
  ASSERT_EQ(coordinator.Record()->machines.size(), 1u);
  EXPECT_NE(coordinator.Record()->machines.at(0).hostName, firstHost);
}

// A job whose data files cannot be made must not look like a finished one
// anywhere: no "完了" for the stage, no "出力完了しました。", no full bar, and
// the failure is the last thing said.
TEST_F(CollectionTest, AJobWhoseDataFilesFailEndsAsFailedAndSaysSoLast) {
  ScopedClock clock(kMorning);
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(out_.path());  // no Config.ini there: a local job
  coordinator.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd");
  // The output folder does not exist, so creating either data file fails. The expected failures
  // are listed in creation order, the "12" file first.
  coordinator.SetOutputFolder(out_.path() / "missing");
  RecordingListener dialog;
  const JobOutcome outcome = coordinator.RunJob(dialog);

  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_TRUE(outcome.dataFiles.empty());
  const std::vector<std::string> failures{"データファイル KZ-0-1220261207100509.dat の作成に失敗しました。",
                                          "データファイル KZ-0-0120261207100509.dat の作成に失敗しました。"};
  EXPECT_EQ(outcome.failures, failures);
  // Only the ready message appears, and no event carries a completion stage: each failure replaces
  // its stage's completion event and is sent last.
  EXPECT_EQ(dialog.messages, (std::vector<std::string>{"準備完了"}));
  EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"実行開始...", "WMI情報読込み中...",
                                                      "ソフトウェア情報読込み中...", failures[0], failures[1]}));
  EXPECT_FALSE(fs::exists(out_.path() / "missing"));
  // RunJob removes the presenter it added, leaving just the coordinator.
  EXPECT_EQ(coordinator.Listeners().size(), 1u);
}

TEST_F(CollectionTest, AFinishedLocalJobSaysSoAndFillsTheBar) {
  ScopedClock clock(kMorning);
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(out_.path());
  coordinator.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd");
  coordinator.SetOutputFolder(out_.path());
  RecordingListener dialog;
  const JobOutcome outcome = coordinator.RunJob(dialog);

  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.local);
  EXPECT_TRUE(outcome.failures.empty());
  // The data files are reported in creation order, "12" before "01", both in the chosen folder.
  EXPECT_EQ(outcome.dataFiles, (std::vector<fs::path>{out_.path() / "KZ-0-1220261207100509.dat",
                                                      out_.path() / "KZ-0-0120261207100509.dat"}));
  EXPECT_EQ(dialog.messages, (std::vector<std::string>{"準備完了", "出力完了しました。"}));
  ASSERT_FALSE(dialog.events.empty());
  EXPECT_EQ(dialog.events.back().first, "UPDATE_PROGRESS");
  // A finished local job ends with a progress event whose uploaded value is 100.
  EXPECT_EQ(Lookup(dialog.events.back().second, "UPLOADED_SIZE"), "100");
}

// A listener that asks the job to stop when it hears a given message, as the
// window does when the operator closes it in the middle of a job.
struct StoppingListener : RecordingListener {
  // Must be set before the job starts, because OnEvent dereferences it when the stop name arrives.
  CTransferCoordinator* coordinator = nullptr;
  std::string stopAt;
  void OnEvent(const std::string& name, const KeyValueMap& values) override {
    RecordingListener::OnEvent(name, values);
    // The stop is requested from inside the event callback, on the job's own thread, in the middle
    // of a stage.
    if (name == stopAt) coordinator->RequestStop();
  }
};

TEST_F(CollectionTest, AStopDuringTheCollectionEndsTheJobAtTheNextFileRead) {
  ScopedClock clock(kMorning);
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(out_.path());
  coordinator.SetLinuxFolder(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd");
  coordinator.SetOutputFolder(out_.path());
  StoppingListener dialog;
  dialog.coordinator = &coordinator;
  dialog.stopAt = "WMI情報読込み中...";
  // The stop lands during the WMI stage, so the job ends before any data file exists, and the log
  // records why.
  const JobOutcome outcome = coordinator.RunJob(dialog);

  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});
  EXPECT_EQ(dialog.messages, (std::vector<std::string>{"準備完了"}));
  EXPECT_NE(Log(out_).find("the operator stopped the job"), std::string::npos);
}

TEST(InputChecks, NameThePathAndWhatIsWrong) {
  TempDir dir;
  fs::create_directories(dir.path() / "info");
  fs::create_directories(dir.path() / "empty");
  fs::create_directories(dir.path() / "osfolder" / "os");
  dir.Write("info/os", "Debian GNU/Linux 12\n");
  dir.Write("file", "x");
  // Each row pairs a folder with its expected reason; an empty reason means the check passes.
  struct Case {
    fs::path folder;
    std::string reason;  // empty: no problem
  };
  // The folder whose "os" entry is a directory also passes, so the check looks only at whether
  // "os" exists, not at its type.
  const Case cases[] = {
      {fs::path(), "(none given): no Linux information folder"},
      {dir.path() / "absent", (dir.path() / "absent").string() + ": no such folder"},
      {dir.path() / "file", (dir.path() / "file").string() + ": not a folder"},
      {dir.path() / "empty",
       (dir.path() / "empty").string() + ": no \"os\" file in it: not a Linux information folder"},
      {dir.path() / "info", ""},
      {dir.path() / "osfolder", ""},
  };
  for (const Case& c : cases) {
    CTransferCoordinator coordinator;
    coordinator.SetLinuxFolder(c.folder);
    const InputCheck check = coordinator.CheckLinuxFolder();
    EXPECT_EQ(check.reason, c.reason) << c.folder;
    // Every failing case shows the same operator message, and the detail is kept in reason.
    EXPECT_EQ(check.message, c.reason.empty() ? "" : "Linux情報が存在しない。確認ください。");
  }

  // The output check needs only an existing directory; an empty one passes.
  const Case outputs[] = {
      {fs::path(), "(none given): no output folder"},
      {dir.path() / "absent", (dir.path() / "absent").string() + ": no such folder"},
      {dir.path() / "file", (dir.path() / "file").string() + ": not a folder"},
      {dir.path() / "empty", ""},
  };
  for (const Case& c : outputs) {
    CTransferCoordinator coordinator;
    coordinator.SetOutputFolder(c.folder);
    const InputCheck check = coordinator.CheckOutputFolder();
    EXPECT_EQ(check.reason, c.reason) << c.folder;
    EXPECT_EQ(check.message, c.reason.empty() ? "" : "出力フォルダを指定してください。");
  }
}

}  // namespace
}  // namespace dornaset
