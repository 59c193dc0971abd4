#include "shell/CDornasetDlg.h"

#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <boost/filesystem/operations.hpp>

#include <climits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/Messages.h"
#include "shell/DialogUnits.h"
#include "shell/ScriptedPlatform.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ReadFileBytes;
using test::TempDir;

QString U(const char* text) { return QString::fromUtf8(text); }
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd";

using test::ScriptedPlatform;
const auto ChooseLinux = ScriptedPlatform::ChooseLinux;
const auto ChooseOutput = ScriptedPlatform::ChooseOutput;
const auto Error = ScriptedPlatform::Error;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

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

    Window() { platform.executableFolder = Q(executable.path()); }
    void WriteConfig(const std::string& content = "") { executable.Write("Config.ini", content); }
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

    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), Error(messages::kNoLinuxInfo)}));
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
    QCOMPARE(w.dialog.StatusText(), QString());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
  }

  // A local job: every stage in the status line in turn, the bar full, the
  // data files and the log in the chosen folder, the window no longer a listener.
  void localJobShowsEveryStage() {
    TempDir output;
    Window w;
    w.platform.answers << Q(kSample) << Q(output.path());
    QSignalSpy shown(w.status, &QLineEdit::textChanged);

    QTest::mouseClick(w.start, Qt::LeftButton);

    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), ChooseOutput()}));
    QStringList texts;
    for (const QList<QVariant>& signal : shown) texts << signal.at(0).toString();
    QCOMPARE(texts, kLocalJobStatus);
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));
    QCOMPARE(w.progress->maximum(), 100);
    QCOMPARE(w.progress->value(), 100);
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
    QCOMPARE(w.dialog.Coordinator().Record(), nullptr);

    QCOMPARE(EntriesStartingWith(output.path(), "KZ-").size(), 2u);
    // The coordinator's stages are logged; the window's own two words are not.
    const std::string log = ReadFileBytes(output.path() / "operations.log");
    QVERIFY(log.find(messages::kRunStarted) != std::string::npos);
    QVERIFY(log.find(messages::kSoftwareDone) != std::string::npos);
    QVERIFY(log.find(messages::kUpdateProgress) != std::string::npos);
    QVERIFY(log.find(messages::kReady) == std::string::npos);
    QVERIFY(log.find(messages::kOutputDone) == std::string::npos);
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

    // The failed delivery ends the job with a box that names it.
    QCOMPARE(w.platform.calls, QStringList({"exe", ChooseLinux(), "error|" + U("http:// に接続失敗しました。")}));
    QStringList texts;
    for (const QList<QVariant>& signal : shown) texts << signal.at(0).toString();
    // No host in Config.ini: the upload fails at once and says so.
    QCOMPARE(texts, kLocalJobStatus + QStringList{U("http:// に接続失敗しました。")});
    const std::vector<std::string> jobs = EntriesStartingWith(temp.path(), "kz-transer");
    QCOMPARE(jobs.size(), 1u);
    QCOMPARE(w.dialog.Coordinator().OutputFolder(), temp.path() / jobs[0]);
    QCOMPARE(EntriesStartingWith(temp.path() / jobs[0], "KZ-").size(), 2u);
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
  }

  // A failure before any stage: the temporary folder cannot be made.
  void failedConfigLeavesTheWindowUsable() {
    TempDir output;
    Window w;
    w.WriteConfig();
    w.platform.answers << Q(kSample);
    const QByteArray missing = QFile::encodeName(Q(output.path() / "no-such-temp"));
    {
      ScopedEnv tmpdir("TMPDIR", missing);
      w.dialog.OnStart();
    }
    QCOMPARE(w.platform.calls.size(), 3);
    QCOMPARE(w.platform.calls.mid(0, 2), QStringList({"exe", ChooseLinux()}));
    QVERIFY2(w.platform.calls[2].startsWith("error|") && w.platform.calls[2].contains(QString::fromUtf8(missing)),
             qPrintable(w.platform.calls[2]));
    QCOMPARE(w.dialog.StatusText(), QString());
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));

    // Second click, now local: a whole new job runs.
    fs::remove(w.executable.path() / "Config.ini");
    w.platform.calls.clear();
    w.platform.answers << Q(kSample) << Q(output.path());
    QTest::mouseClick(w.start, Qt::LeftButton);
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

    QTest::mouseClick(w.start, Qt::LeftButton);

    // The box speaks the operator's language and names the folder; the
    // library's own text is in the log.
    QCOMPARE(w.platform.calls,
             QStringList({"exe", ChooseLinux(), ChooseOutput(),
                          "error|" + U(messages::kCollectionFailedPrefix) + Q(kSample) +
                              U(messages::kCollectionFailedSuffix)}));
    QVERIFY(ReadFileBytes(output.path() / "operations.log").find("disk went away") != std::string::npos);
    QVERIFY(OnlyTheCoordinatorListens(w.dialog));
    QCOMPARE(w.dialog.Coordinator().Record(), nullptr);
    QCOMPARE(w.dialog.Coordinator().HardwareManager(), nullptr);
    QVERIFY(w.dialog.StatusText() != U(messages::kOutputDone));

    w.platform.calls.clear();
    w.platform.answers << Q(kSample) << Q(output.path());
    QTest::mouseClick(w.start, Qt::LeftButton);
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

  // The job holds the event loop, so the window must paint each message and
  // each progress step as it arrives, not when the job returns.
  void paintsWithoutTheEventLoop() {
    Window w;
    w.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
    PaintCounter statusPaints;
    PaintCounter progressPaints;
    w.status->installEventFilter(&statusPaints);
    w.progress->installEventFilter(&progressPaints);

    // Checked after each call: painting one widget also paints whatever else
    // of the window is waiting.
    w.dialog.OnMessage(messages::kRunStarted);
    QVERIFY(statusPaints.paints > 0);
    w.dialog.OnEvent(messages::kUpdateProgress, {{messages::kTotalSize, "10"}, {messages::kUploadedSize, "5"}});
    QVERIFY(progressPaints.paints > 0);
  }

  void keysAndCloseBoxCloseWithoutAJob_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter on 終了") << "exitButton" << int(Qt::Key_Return) << int(QDialog::Accepted);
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
    w.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));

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

  // The picture of the window after a local job, for a person to look at:
  // the Japanese texts, the full bar and the layout.
  void screenshotAfterALocalJob() {
    TempDir output;
    Window w;
    w.platform.answers << Q(kSample) << Q(output.path());
    w.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
    QTest::mouseClick(w.start, Qt::LeftButton);
    QCOMPARE(w.dialog.StatusText(), U(messages::kOutputDone));

    const QImage picture = w.dialog.grab().toImage();
    QCOMPARE(picture.size(), w.dialog.size() * picture.devicePixelRatio());
    QVERIFY(picture.save(QStringLiteral(DORNASET_SHELL_SCREENSHOT)));
  }
};

}  // namespace dornaset

QTEST_MAIN(dornaset::DornasetDlgTest)
#include "DornasetDlgTest.moc"
