#include "shell/CDornasetDlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <climits>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "coordinator/Messages.h"
#include "robustness/ScriptedServer.h"
#include "shell/CDornasetApp.h"
#include "shell/CQtShellPlatform.h"
#include "shell/DialogUnits.h"
#include "shell/ScriptedPlatform.h"
#include "shell/ShellMessages.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "webdav/CWebDavRequest.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::CapturedStandardError;
using test::HoldUntilStopped;
using test::HttpAction;
using test::HttpRequest;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::ScriptedServer;
using test::TempDir;

QString U(const char* text) { return QString::fromUtf8(text); }
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd";
constexpr char kStopRecord[] = "the operator stopped the job";
// A job of the sample folder, ASan included, on a loaded machine.
constexpr int kJobTimeoutMs = 120000;

using test::ScriptedPlatform;
const auto ChooseLinux = ScriptedPlatform::ChooseLinux;
const auto ChooseOutput = ScriptedPlatform::ChooseOutput;
const auto Error = ScriptedPlatform::Error;

std::vector<std::string> EntriesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

bool OnlyTheCoordinatorListens(CDornasetDlg& dialog) {
  return dialog.Coordinator().Listeners() == std::set<CAbstractListener*>{&dialog.Coordinator()};
}

// Throws from inside the job when it hears `trigger`.
class ThrowingListener final : public CAbstractListener {
 public:
  explicit ThrowingListener(std::string trigger) : trigger_(std::move(trigger)) {}
  void OnMessage(const std::string&) override {}
  void OnEvent(const std::string& name, const KeyValueMap&) override {
    if (name == trigger_) throw std::runtime_error("disk went away");
  }

 private:
  std::string trigger_;
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

const QStringList kLocalJobStatus = {
    U(messages::kReady),        U(messages::kRunStarted),      U(messages::kReadingHardware),
    U(messages::kHardwareDone), U(messages::kReadingSoftware), U(messages::kSoftwareDone),
    U(messages::kOutputDone),
};

QString OutputFolderLine(const fs::path& folder) { return U(messages::kOutputFolderLine) + Q(folder); }

// A WebDAV spool that takes the first upload and then goes silent: the job
// waits on the second data file's PUT with its first one delivered, the bar
// part-way.
class StallingSpool {
 public:
  StallingSpool()
      : server_([this](const HttpRequest& request) {
          // Files are looked up before and after their PUT: absent before,
          // whole after.
          if (request.method == "PROPFIND" && request.target.size() > 4 &&
              request.target.compare(request.target.size() - 4, 4, ".dat") == 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto stored = stored_.find(request.target);
            if (stored == stored_.end()) return HttpAction::Reply("HTTP/1.1 404 Not Found");
            return HttpAction::Reply("HTTP/1.1 207 Multi-Status", test::FileReply(request.target, stored->second));
          }
          if (request.method == "PROPFIND") {
            return HttpAction::Reply("HTTP/1.1 207 Multi-Status", test::FolderReply(request.target));
          }
          if (request.method == "PUT" && ++puts_ > 1) return HttpAction::Silence();
          if (request.method == "PUT") {
            const std::lock_guard<std::mutex> lock(mutex_);
            stored_[request.target] = request.contentLength;
          }
          return HttpAction::Reply("HTTP/1.1 201 Created");
        }) {}

  std::string Config() const { return "127.0.0.1\n" + std::to_string(server_.Port()) + "\n0\nuser\npass\n"; }
  // True once the second PUT has been read whole: the job now waits for an answer.
  bool Waiting() const {
    int puts = 0;
    for (const HttpRequest& request : server_.Requests()) puts += request.method == "PUT" ? 1 : 0;
    return puts >= 2;
  }

 private:
  std::atomic<int> puts_{0};
  std::mutex mutex_;
  std::map<std::string, std::size_t> stored_;  // target -> bytes received
  ScriptedServer server_;
};

// A file-size limit for the test process, as `ulimit -f` gives a job;
// SIGXFSZ is ignored as the programs ignore it, so a write past the limit
// fails like a full disk.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = SIG_DFL;
};

// Stalled requests are given up after a few seconds instead of a minute, so
// a job against a silent server ends by itself.
class ShortTimeLimits {
 public:
  ShortTimeLimits() : before_(SetRequestTimeLimits({2, 1, 5})) {}
  ~ShortTimeLimits() { SetRequestTimeLimits(before_); }
  ShortTimeLimits(const ShortTimeLimits&) = delete;
  ShortTimeLimits& operator=(const ShortTimeLimits&) = delete;

 private:
  RequestTimeLimits before_;
};

// Whether a stop aborts a transfer that is waiting on the server. Until it
// does, a job waiting on a silent server ends only at its time limit.
template <typename Request>
constexpr bool TransfersAbortOnStop() {
  return requires { Request::kStoppedText; };
}

// Where the pictures of the window go, named for what they show and the
// scale they were taken at.
QString ScreenshotPath(const QString& what, qreal scale) {
  const QString folder = QStringLiteral(DORNASET_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  return folder + "/" + what + "@" + QString::number(scale) + "x.png";
}

void SaveScreenshot(QWidget& widget, const QString& what) {
  const QImage picture = widget.grab().toImage();
  QVERIFY(!picture.isNull());
  QCOMPARE(picture.size(), widget.size() * picture.devicePixelRatio());
  QVERIFY(picture.save(ScreenshotPath(what, picture.devicePixelRatio())));
}

}  // namespace

class DornasetDlgTest : public QObject {
  Q_OBJECT

 private:
  // One dialog over a scripted platform; the executable folder is a fresh
  // folder without Config.ini unless the test writes one.
  struct Window {
    TempDir executable;
    ScriptedPlatform platform;
    CDornasetDlg dialog{platform};
    QLineEdit* status = dialog.findChild<QLineEdit*>(QStringLiteral("statusLine"));
    QProgressBar* progress = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QPushButton* start = dialog.findChild<QPushButton*>(QStringLiteral("startButton"));
    QPushButton* exit = dialog.findChild<QPushButton*>(QStringLiteral("exitButton"));
    QSignalSpy ended{&dialog, &CDornasetDlg::JobEnded};

    Window() { platform.executableFolder = Q(executable.path()); }
    void WriteConfig(const std::string& content = "") { executable.Write("Config.ini", content); }
    void Show() {
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
  };

 private slots:
  void layoutFollowsTheDialogUnits_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QSize>("base");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("exit at 6x13") << QRect(210, 48, 50, 14) << QSize(6, 13) << QRect(315, 78, 75, 23);
    QTest::newRow("client at 6x13") << QRect(0, 0, 273, 74) << QSize(6, 13) << QRect(0, 0, 410, 120);
    QTest::newRow("status at 7x16") << QRect(24, 30, 234, 14) << QSize(7, 16) << QRect(42, 60, 410, 28);
    QTest::newRow("halves round up") << QRect(1, 1, 3, 1) << QSize(6, 4) << QRect(2, 1, 5, 1);
  }
  void layoutFollowsTheDialogUnits() {
    QFETCH(QRect, units);
    QFETCH(QSize, base);
    QFETCH(QRect, pixels);
    QCOMPARE(DialogUnitsToPixels(units, base), pixels);
  }

  void windowHasTheFixedControls() {
    Window w;
    QVERIFY(w.status && w.progress && w.start && w.exit);
    const QSize base = DialogBaseUnits(QFontMetrics(w.dialog.font()));
    QVERIFY(base.width() > 0 && base.height() > 0);

    QCOMPARE(w.dialog.minimumSize(), w.dialog.maximumSize());
    QCOMPARE(w.dialog.size(), DialogUnitsToPixels(QRect(0, 0, 273, 74), base).size());
    QCOMPARE(w.dialog.windowTitle(), QStringLiteral("Dornaset"));
    // The icon is drawn from the SVG compiled into the program.
    QVERIFY(!w.dialog.windowIcon().pixmap(32, 32).isNull());

    struct Control {
      QWidget* widget;
      int id;
      QRect units;
    };
    const Control controls[] = {
        {w.exit, CDornasetDlg::kExitId, QRect(210, 48, 50, 14)},
        {w.start, CDornasetDlg::kStartId, QRect(78, 12, 50, 14)},
        {w.progress, CDornasetDlg::kProgressId, QRect(24, 48, 156, 14)},
        {w.status, CDornasetDlg::kStatusId, QRect(24, 30, 234, 14)},
    };
    for (const Control& c : controls) {
      QCOMPARE(c.widget->property("controlId").toInt(), c.id);
      QCOMPARE(c.widget->geometry(), DialogUnitsToPixels(c.units, base));
      QVERIFY(w.dialog.rect().contains(c.widget->geometry()));
      for (const Control& other : controls) {
        if (&other != &c) QVERIFY(!c.widget->geometry().intersects(other.widget->geometry()));
      }
    }

    QCOMPARE(w.exit->text(), U("終了"));
    QVERIFY(w.exit->isDefault());
    QCOMPARE(w.start->text(), U("開始"));
    QVERIFY(w.start->isEnabled());
    QVERIFY(w.status->isReadOnly());
    QCOMPARE(w.status->text(), QString());
    QCOMPARE(w.progress->minimum(), 0);
    QCOMPARE(w.progress->maximum(), 100);
    QCOMPARE(w.progress->value(), 0);
  }

  void windowGrowsWithItsFont() {
    const QFont original = QApplication::font();
    QFont small = original;
    small.setPointSize(8);
    QFont large = original;
    large.setPointSize(16);

    QApplication::setFont(small);
    ScriptedPlatform platform;
    CDornasetDlg smallDialog(platform);
    QApplication::setFont(large);
    CDornasetDlg largeDialog(platform);
    QApplication::setFont(original);

    QVERIFY(largeDialog.width() > smallDialog.width());
    QVERIFY(largeDialog.height() > smallDialog.height());
    // Text must still fit its button at either size.
    for (CDornasetDlg* dialog : {&smallDialog, &largeDialog}) {
      const auto* start = dialog->findChild<QPushButton*>(QStringLiteral("startButton"));
      QVERIFY(QFontMetrics(start->font()).horizontalAdvance(start->text()) < start->width());
    }
  }

  void rejectsTheLinuxFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("prompt cancelled") << "cancel";
    QTest::newRow("prompt cancelled in a folder holding os") << "cancel-here";
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("folder without os") << "no-os";
    QTest::newRow("a file, not a folder") << "file";
  }
  void rejectsTheLinuxFolder() {
    QFETCH(QString, kind);
    TempDir linux;
    linux.Write("hostname", "debian\n");
    Window w;
    if (kind == "missing") w.platform.answers << Q(linux.path() / "gone");
    if (kind == "no-os") w.platform.answers << Q(linux.path());
    if (kind == "file") w.platform.answers << Q(linux.path() / "hostname");
    // An empty answer must not read as the working folder.
    fs::create_directories(linux.path() / "here" / "os");
    const QString before = QDir::currentPath();
    if (kind == "cancel-here") QDir::setCurrent(Q(linux.path() / "here"));

    w.dialog.OnStart();
    QDir::setCurrent(before);

    // The refusal happens before any job: nothing runs, 開始 stays usable.
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), Error(messages::kNoLinuxInfo)}));
    QVERIFY(!w.dialog.JobRunning());
    QVERIFY(w.start->isEnabled());
    QCOMPARE(w.dialog.StatusText(), QString());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
    QCOMPARE(w.dialog.Coordinator().ExecutableFolder(), w.executable.path());
  }

  // Any entry named os passes the check; the output folder is asked next and
  // must be an existing folder.
  void rejectsTheOutputFolder_data() {
    QTest::addColumn<bool>("osIsFolder");
    QTest::addColumn<QString>("output");
    QTest::newRow("empty os folder, prompt cancelled") << true << "cancel";
    QTest::newRow("os file, prompt cancelled") << false << "cancel";
    QTest::newRow("empty os folder, folder missing") << true << "missing";
    QTest::newRow("os file, a file, not a folder") << false << "file";
  }
  void rejectsTheOutputFolder() {
    QFETCH(bool, osIsFolder);
    QFETCH(QString, output);
    TempDir linux;
    if (osIsFolder) {
      fs::create_directory(linux.path() / "os");
    } else {
      linux.Write("os", "NAME=\"Debian GNU/Linux\"\n");
    }
    Window w;
    w.platform.answers << Q(linux.path());
    if (output == "missing") w.platform.answers << Q(linux.path() / "gone");
    if (output == "file") w.platform.answers << Q(linux.Write("not-a-folder", ""));

    w.dialog.OnStart();

    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), ChooseOutput(), Error(messages::kNoOutputFolder)}));
    QVERIFY(!w.dialog.JobRunning());
    QCOMPARE(w.dialog.StatusText(), QString());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
  }

  // A local job: every stage in the status line in the order the job sent
  // it, the bar full, the data files and the log in the chosen folder, the
  // window no longer a listener.
  void localJobShowsEveryStage() {
    TempDir output;
    Window w;
    w.platform.answers << Q(kSample) << Q(output.path());
    QSignalSpy shown(w.status, &QLineEdit::textChanged);

    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 1, kJobTimeoutMs);

    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), ChooseOutput()}));
    QStringList texts;
    for (const QList<QVariant>& signal : shown) texts << signal.at(0).toString();
    QCOMPARE(texts, kLocalJobStatus);
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));
    QCOMPARE(w.progress->maximum(), 100);
    QCOMPARE(w.progress->value(), 100);
    QVERIFY(w.start->isEnabled());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
    QCOMPARE(w.dialog.Coordinator().Record(), nullptr);
    // Where the files went, for the operator who points at the status line.
    QCOMPARE(w.status->toolTip(), Q(output.path()));

    QCOMPARE(EntriesStartingWith(output.path(), "KZ-").size(), 2u);
    // The coordinator's stages are logged; the window's own two words are not.
    const std::string log = ReadFileBytes(output.path() / "operations.log");
    QVERIFY(log.find(messages::kRunStarted) != std::string::npos);
    QVERIFY(log.find(messages::kSoftwareDone) != std::string::npos);
    QVERIFY(log.find(messages::kUpdateProgress) != std::string::npos);
    QVERIFY(log.find(messages::kReady) == std::string::npos);
    QVERIFY(log.find(messages::kOutputDone) == std::string::npos);
    QVERIFY(log.find(kStopRecord) == std::string::npos);
  }

  // A data file that cannot be made (here: the software file passes a
  // file-size limit) must not end like a finished job: no 出力完了しました。,
  // no full bar, the failure last in the status line and in the box.
  void aDataFileFailureEndsInTheErrorBox() {
    TempDir output;
    Window w;
    w.platform.answers << Q(kSample) << Q(output.path());
    QSignalSpy shown(w.status, &QLineEdit::textChanged);
    {
      // Big enough for the hardware file and the log, too small for the
      // software file; the limit is a write failure, not a signal.
      const ScopedFileSizeLimit limit(4096);
      QTest::mouseClick(w.start, Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 1, kJobTimeoutMs);
    }

    QStringList texts;
    for (const QList<QVariant>& signal : shown) texts << signal.at(0).toString();
    QVERIFY2(!texts.contains(U(messages::kOutputDone)), qPrintable(texts.join('|')));
    QVERIFY(!texts.contains(U(messages::kSoftwareDone)));
    QVERIFY(texts.contains(U(messages::kHardwareDone)));
    const QString failure = w.dialog.StatusText();
    QVERIFY2(failure.startsWith(U(messages::kDataFilePrefix) + "KZ-0-01") &&
                 failure.endsWith(U(messages::kDataFileFailedSuffix)),
             qPrintable(failure));
    QCOMPARE(w.platform.calls.size(), 4);
    QVERIFY2(w.platform.calls[3].startsWith("error|" + failure), qPrintable(w.platform.calls[3]));
    QVERIFY(w.progress->value() < w.progress->maximum() || w.progress->maximum() == 0);
    QVERIFY(w.start->isEnabled());

    // The hardware file is whole under its name; nothing else is left.
    QCOMPARE(EntriesStartingWith(output.path(), "KZ-0-12").size(), 1u);
    QCOMPARE(EntriesStartingWith(output.path(), "KZ-0-01").size(), 0u);
    QCOMPARE(EntriesStartingWith(output.path(), ".incomplete").size(), 0u);
    QVERIFY(ReadFileBytes(output.path() / "operations.log").find("File too large") != std::string::npos);
  }

  // Config.ini loads right after the Linux prompt and before the check: the
  // job's temporary folder exists even when the Linux folder is then refused.
  void configLoadsBeforeTheLinuxCheck() {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(Q(temp.path())));
    Window w;
    w.WriteConfig();

    w.dialog.OnStart();

    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), Error(messages::kNoLinuxInfo)}));
    QCOMPARE(EntriesStartingWith(temp.path(), "kz-transer").size(), 1u);
  }

  void configPresentAsksNoOutputFolder() {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(Q(temp.path())));
    Window w;
    // No host: the upload fails at once, without any traffic.
    w.WriteConfig();
    w.platform.answers << Q(kSample);
    QSignalSpy shown(w.status, &QLineEdit::textChanged);

    w.dialog.OnStart();
    QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 1, kJobTimeoutMs);

    const std::vector<std::string> jobs = EntriesStartingWith(temp.path(), "kz-transer");
    QCOMPARE(jobs.size(), 1u);
    const fs::path jobFolder = temp.path() / jobs[0];
    // The failed delivery ends the job with a box that names it and says
    // where the job's files are.
    QCOMPARE(w.platform.calls,
             QStringList({"exe", ChooseLinux(),
                          "error|" + U("http:// に接続失敗しました。") + "\n" + OutputFolderLine(jobFolder)}));
    QStringList texts;
    for (const QList<QVariant>& signal : shown) texts << signal.at(0).toString();
    // No host in Config.ini: the upload fails at once and says so.
    QCOMPARE(texts, kLocalJobStatus + QStringList{U("http:// に接続失敗しました。")});
    QCOMPARE(w.dialog.Coordinator().OutputFolder(), jobFolder);
    QCOMPARE(w.status->toolTip(), Q(jobFolder));
    QCOMPARE(EntriesStartingWith(jobFolder, "KZ-").size(), 2u);
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
  }

  // Failures before the job: the box speaks the operator's language and names
  // the folder or file; the library's own words go to standard error only.
  void boxesNameTheFileNotTheLibrary_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("libraryWords");  // found on standard error, never in the box
    QTest::newRow("TMPDIR missing") << "tmpdir-missing"
                                    << "temp_directory_path";
    QTest::newRow("TMPDIR a file") << "tmpdir-file"
                                   << "temp_directory_path";
    QTest::newRow("Config.ini a link loop") << "config-loop"
                                            << "Too many levels of symbolic links";
  }
  void boxesNameTheFileNotTheLibrary() {
    QFETCH(QString, kind);
    QFETCH(QString, libraryWords);
    TempDir output;
    Window w;
    w.platform.answers << Q(kSample);
    std::optional<QByteArray> tmpdir;
    QString expected;
    if (kind == "tmpdir-missing") {
      tmpdir = QFile::encodeName(Q(output.path() / "nonexistent" / "x"));
      w.WriteConfig();
    } else if (kind == "tmpdir-file") {
      tmpdir = QFile::encodeName(Q(output.Write("a-file", "")));
      w.WriteConfig();
    } else {
      fs::create_symlink("Config.ini", w.executable.path() / "Config.ini");
    }
    if (tmpdir) {
      expected = U(messages::kTemporaryFolderPrefix) + QFile::decodeName(*tmpdir) + U(messages::kTemporaryFolderSuffix);
    } else {
      expected = U(messages::kConfigUnreadablePrefix) + Q(w.executable.path() / "Config.ini") +
                 U(messages::kConfigUnreadableSuffix);
    }

    std::string errors;
    {
      std::optional<ScopedEnv> scoped;
      if (tmpdir) scoped.emplace("TMPDIR", *tmpdir);
      CapturedStandardError captured;
      w.dialog.OnStart();
      errors = captured.Text();
    }

    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), "error|" + expected}));
    QVERIFY2(errors.find(libraryWords.toStdString()) != std::string::npos, errors.c_str());
    QVERIFY(!w.dialog.JobRunning());
    QCOMPARE(w.dialog.StatusText(), QString());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));

    // The next click, now local, runs a whole new job.
    fs::remove(w.executable.path() / "Config.ini");
    w.platform.calls.clear();
    w.platform.answers.clear();
    w.platform.answers << Q(kSample) << Q(output.path());
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 1, kJobTimeoutMs);
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), ChooseOutput()}));
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));
    QCOMPARE(EntriesStartingWith(output.path(), "KZ-").size(), 2u);
  }

  // A failure in the middle of the collection: the job ends with a box, the
  // job's objects are released and the next click starts cleanly.
  void failureInsideTheJobIsShownAndCleanedUp() {
    TempDir output;
    Window w;
    ThrowingListener thrower(messages::kHardwareDone);
    w.dialog.Coordinator().AddListener(&thrower);
    w.platform.answers << Q(kSample) << Q(output.path());

    std::string errors;
    {
      CapturedStandardError captured;
      QTest::mouseClick(w.start, Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 1, kJobTimeoutMs);
      errors = captured.Text();
    }

    // The box speaks the operator's language and names the folder; the
    // library's own text is in the log and on standard error.
    QCOMPARE(w.platform.calls,
             QStringList({"exe", ChooseLinux(), ChooseOutput(),
                          "error|" + U(messages::kCollectionFailedPrefix) + Q(kSample) +
                              U(messages::kCollectionFailedSuffix) + "\n" + OutputFolderLine(output.path())}));
    QVERIFY(ReadFileBytes(output.path() / "operations.log").find("disk went away") != std::string::npos);
    QVERIFY2(errors.find("disk went away") != std::string::npos, errors.c_str());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
    QCOMPARE(w.dialog.Coordinator().Record(), nullptr);
    QCOMPARE(w.dialog.Coordinator().HardwareManager(), nullptr);
    QVERIFY(w.dialog.StatusText() != U(messages::kOutputDone));

    w.platform.calls.clear();
    w.platform.answers << Q(kSample) << Q(output.path());
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 2, kJobTimeoutMs);
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), ChooseOutput()}));
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));
  }

  void statusLineShowsTheMessage_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("http://example に接続失敗しました。")
                           << U("http://example に接続失敗しました。");
    QTest::newRow("stage") << QByteArray(messages::kRunStarted) << U(messages::kRunStarted);
    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("invalid byte") << QByteArray("host\xff") << QStringLiteral("host") + QChar(0xFFFD);
    QTest::newRow("Shift_JIS host") << QByteArray("\x83\x65\x83\x58\x83\x67 x")
                                    << QString(QChar(0xFFFD)) + "e" + QChar(0xFFFD) + "X" + QChar(0xFFFD) + "g x";
  }
  void statusLineShowsTheMessage() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    Window w;
    w.dialog.OnMessage("an earlier message");
    w.dialog.OnMessage(message.toStdString());
    QCOMPARE(w.dialog.StatusText(), shown);
    // A plain message that arrives as an event with no values reads the same.
    w.dialog.OnMessage("an earlier message");
    w.dialog.OnEvent(message.toStdString(), EmptyMap());
    QCOMPARE(w.dialog.StatusText(), shown);
  }

  void otherEventsShowTheirNameOnly() {
    Window w;
    w.dialog.OnEvent(messages::kUpdateProgress, {{messages::kTotalSize, "10"}, {messages::kUploadedSize, "5"}});
    w.dialog.OnEvent("UPDATE_PROGRESS_X", {{messages::kTotalSize, "1234"}, {messages::kUploadedSize, "600"}});
    QCOMPARE(w.dialog.StatusText(), QStringLiteral("UPDATE_PROGRESS_X"));
    QCOMPARE(w.progress->maximum(), 10);
    QCOMPARE(w.progress->value(), 5);
  }

  void progressEvent_data() {
    QTest::addColumn<std::optional<std::string>>("total");
    QTest::addColumn<std::optional<std::string>>("uploaded");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    using Text = std::optional<std::string>;
    const Text none;
    QTest::newRow("1234/600") << Text("1234") << Text("600") << 1234 << 600;
    QTest::newRow("both missing") << none << none << 100 << 100;
    QTest::newRow("both empty") << Text("") << Text("") << 100 << 100;
    QTest::newRow("total missing") << none << Text("600") << 0 << 0;
    QTest::newRow("uploaded missing") << Text("1234") << none << 1234 << 0;
    QTest::newRow("leading space and sign") << Text(" \t+1234") << Text("  600") << 1234 << 600;
    QTest::newRow("digits then garbage") << Text("1234 bytes") << Text("6o0") << 1234 << 6;
    QTest::newRow("no digits") << Text("abc") << Text("x600") << 0 << 0;
    QTest::newRow("sign without digits") << Text("-") << Text("+") << 0 << 0;
    QTest::newRow("negative uploaded") << Text("1234") << Text("-600") << 1234 << 0;
    QTest::newRow("uploaded beyond total") << Text("1234") << Text("2000") << 1234 << 1234;
    QTest::newRow("beyond 32 bits") << Text("99999999999") << Text("4294967296") << INT_MAX << INT_MAX;
  }
  void progressEvent() {
    QFETCH(std::optional<std::string>, total);
    QFETCH(std::optional<std::string>, uploaded);
    QFETCH(int, maximum);
    QFETCH(int, value);
    KeyValueMap values;
    if (total) values[messages::kTotalSize] = *total;
    if (uploaded) values[messages::kUploadedSize] = *uploaded;
    Window w;
    w.dialog.OnMessage(messages::kOutputDone);

    w.dialog.OnEvent(messages::kUpdateProgress, values);

    QCOMPARE(w.progress->minimum(), 0);
    QCOMPARE(w.progress->maximum(), maximum);
    QCOMPARE(w.progress->value(), value);
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));
  }

  // While a server keeps the job waiting, the window is alive: it paints,
  // shows the stage and the part of the upload already done, takes no second
  // job, and Enter or Space do not stop the job by accident. The job ends at
  // its time limit with the failure in a box, and no click made during the
  // job starts another after it.
  void windowStaysAliveWhileTheServerIsSilent() {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(Q(temp.path())));
    const ShortTimeLimits limits;
    StallingSpool spool;
    Window w;
    w.WriteConfig(spool.Config());
    w.platform.answers << Q(kSample) << Q(kSample);
    w.Show();
    PaintCounter statusPaints;
    w.status->installEventFilter(&statusPaints);

    QTest::mouseClick(w.start, Qt::LeftButton);
    QVERIFY(w.dialog.JobRunning());
    QVERIFY(!w.start->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(spool.Waiting(), kJobTimeoutMs);
    // The first file is delivered: the bar shows it, the status line the stage.
    QTRY_VERIFY(w.progress->value() > 0);
    QVERIFY(w.progress->value() < w.progress->maximum());
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));
    QVERIFY(statusPaints.paints > 0);

    // A window uncovered while the job waits (a prompt just closed) is drawn
    // again at once, every control of it.
    PaintCounter exitPaints, startPaints, progressPaints;
    w.exit->installEventFilter(&exitPaints);
    w.start->installEventFilter(&startPaints);
    w.progress->installEventFilter(&progressPaints);
    statusPaints.paints = 0;
    w.dialog.update();
    QTRY_VERIFY(statusPaints.paints > 0 && exitPaints.paints > 0 && startPaints.paints > 0 &&
                progressPaints.paints > 0);

    // Clicks on 開始 and the keys that would press 終了 do nothing now.
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTest::keyClick(w.start, Qt::Key_Space);
    QTest::keyClick(w.exit, Qt::Key_Return);
    QTest::keyClick(w.exit, Qt::Key_Space);
    QTest::keyClick(w.status, Qt::Key_Enter);
    QTest::keyClick(&w.dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(w.dialog.isVisible());
    QVERIFY(w.dialog.JobRunning());
    QCOMPARE(w.ended.count(), 0);
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux()}));

    QTRY_COMPARE_WITH_TIMEOUT(w.ended.count(), 1, kJobTimeoutMs);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QVERIFY(w.dialog.isVisible());
    QVERIFY(w.start->isEnabled());
    const fs::path jobFolder = w.dialog.Coordinator().OutputFolder();
    QCOMPARE(w.platform.calls.size(), 3);
    QVERIFY2(w.platform.calls[2].startsWith("error|KZ-") &&
                 w.platform.calls[2].endsWith(U(messages::kUploadFailedSuffix) + "\n" + OutputFolderLine(jobFolder)),
             qPrintable(w.platform.calls[2]));
    QVERIFY(ReadFileBytes(jobFolder / "operations.log").find(kStopRecord) == std::string::npos);
  }

  // 終了, Esc or the close box during the collection stop the job at the
  // next file it reads; the window closes at once, the data file already
  // made stays, the log says the operator stopped the job, and no box
  // follows.
  void closingStopsTheJob_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("終了") << "exit" << int(QDialog::Accepted);
    QTest::newRow("Esc") << "escape" << int(QDialog::Rejected);
    QTest::newRow("close box") << "close" << int(QDialog::Rejected);
  }
  void closingStopsTheJob() {
    QFETCH(QString, how);
    QFETCH(int, result);
    TempDir output;
    Window w;
    HoldUntilStopped slowSoftware(messages::kReadingSoftware, w.dialog.Coordinator());
    w.dialog.Coordinator().AddListener(&slowSoftware);
    w.platform.answers << Q(kSample) << Q(output.path());
    w.dialog.setResult(-1);
    w.Show();

    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(slowSoftware.holding, kJobTimeoutMs);
    QElapsedTimer sinceTheStop;
    sinceTheStop.start();
    if (how == "exit") QTest::mouseClick(w.exit, Qt::LeftButton);
    if (how == "escape") QTest::keyClick(&w.dialog, Qt::Key_Escape);
    if (how == "close") w.dialog.close();
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialog.isVisible(), 10000);

    QVERIFY2(sinceTheStop.elapsed() < 2000, qPrintable(QString::number(sinceTheStop.elapsed())));
    QCOMPARE(w.dialog.result(), result);
    QCOMPARE(w.ended.count(), 1);
    QVERIFY(!w.dialog.JobRunning());
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), ChooseOutput()}));
    QVERIFY(ReadFileBytes(output.path() / "operations.log").find(kStopRecord) != std::string::npos);
    QCOMPARE(EntriesStartingWith(output.path(), "KZ-").size(), 1u);
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
  }

  // The same against a server that keeps the upload waiting: the transfer is
  // aborted at once, and the window closes within two seconds.
  void closingStopsAWaitingUpload_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("終了") << "exit";
    QTest::newRow("close box") << "close";
  }
  void closingStopsAWaitingUpload() {
    if constexpr (!TransfersAbortOnStop<CWebDavRequest>()) {
      QSKIP("a stop does not abort a transfer yet: the job would wait for the server's time limit");
    }
    QFETCH(QString, how);
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(Q(temp.path())));
    StallingSpool spool;
    Window w;
    w.WriteConfig(spool.Config());
    w.platform.answers << Q(kSample);
    w.Show();

    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(spool.Waiting(), kJobTimeoutMs);
    QElapsedTimer sinceTheStop;
    sinceTheStop.start();
    if (how == "exit") QTest::mouseClick(w.exit, Qt::LeftButton);
    if (how == "close") w.dialog.close();
    QTRY_VERIFY_WITH_TIMEOUT(!w.dialog.isVisible(), 10000);

    QVERIFY2(sinceTheStop.elapsed() < 2000, qPrintable(QString::number(sinceTheStop.elapsed())));
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux()}));
    const fs::path jobFolder = w.dialog.Coordinator().OutputFolder();
    QVERIFY(ReadFileBytes(jobFolder / "operations.log").find(kStopRecord) != std::string::npos);
    QCOMPARE(EntriesStartingWith(jobFolder, "KZ-").size(), 2u);
  }

  void keysAndCloseBoxCloseWithoutAJob_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter on 終了") << "exitButton" << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Space on 終了") << "exitButton" << int(Qt::Key_Space) << int(QDialog::Accepted);
    QTest::newRow("Enter on 開始") << "startButton" << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter on the status line") << "statusLine" << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Esc on 開始") << "startButton" << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("close box") << "" << 0 << int(QDialog::Rejected);
  }
  void keysAndCloseBoxCloseWithoutAJob() {
    QFETCH(QString, widget);
    QFETCH(int, key);
    QFETCH(int, result);
    Window w;
    // Whoever still listens when the window goes would hear messages meant
    // for a window that is no longer there.
    ThrowingListener stranger("never");
    w.dialog.Coordinator().AddListener(&stranger);
    w.dialog.setResult(-1);
    w.Show();

    if (widget.isEmpty()) {
      w.dialog.close();
    } else {
      QTest::keyClick(w.dialog.findChild<QWidget*>(widget), Qt::Key(key));
    }

    QVERIFY(!w.dialog.isVisible());
    QCOMPARE(w.dialog.result(), result);
    QCOMPARE(w.platform.calls, QStringList());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
  }

  // Pictures for a person to look at, at the scale this run has: the idle
  // window, the window during an upload, and the error box that ends it (the
  // program's own box, with Qt's Japanese button).
  void screenshots() {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(Q(temp.path())));
    const ShortTimeLimits limits;
    StallingSpool spool;

    // The prompts come from the script; the box is the real one.
    class RealBoxPlatform final : public CShellPlatform {
     public:
      ScriptedPlatform script;
      QString ExecutableFolder() override { return script.ExecutableFolder(); }
      QString ChooseFolder(QWidget* owner, const QString& title, bool newStyle) override {
        return script.ChooseFolder(owner, title, newStyle);
      }
      void ShowError(QWidget* owner, const QString& text) override { CQtShellPlatform().ShowError(owner, text); }
    } platform;
    TempDir executable;
    executable.Write("Config.ini", spool.Config());
    platform.script.executableFolder = Q(executable.path());
    platform.script.answers << Q(kSample);
    CDornasetDlg dialog(platform);
    QSignalSpy ended(&dialog, &CDornasetDlg::JobEnded);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    SaveScreenshot(dialog, "idle");

    dialog.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(spool.Waiting(), kJobTimeoutMs);
    auto* progress = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QTRY_VERIFY(progress->value() > 0);
    SaveScreenshot(dialog, "upload-waiting");

    QString boxText, okText;
    test::AnswerNextModal(
        [&](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (!box) return modal->close(), void();
          boxText = box->text();
          okText = box->button(QMessageBox::Ok)->text();
          SaveScreenshot(*box, "error-box");
          box->button(QMessageBox::Ok)->click();
        },
        6000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kJobTimeoutMs);
    QVERIFY2(boxText.startsWith("KZ-") && boxText.contains(U(messages::kOutputFolderLine)), qPrintable(boxText));
    QVERIFY(!okText.isEmpty());
    SaveScreenshot(dialog, "after-failure");
  }
};

}  // namespace dornaset

int main(int argc, char** argv) {
  // The program's own start-up: its application object (Qt's Japanese
  // translation, the icon).
  dornaset::CDornasetApp app(argc, argv);
  dornaset::DornasetDlgTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "DornasetDlgTest.moc"
