#include "shell/CDornasetDlg.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <system_error>

#include "coordinator/Messages.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"
#include "shell/CShellPlatform.h"
#include "shell/DialogUnits.h"
#include "shell/Resources.h"
#include "shell/ShellMessages.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

constexpr char kCaption[] = "Dornaset";

// The layout in dialog units: x, y, width, height.
constexpr QRect kClientUnits(0, 0, 273, 74);
constexpr QRect kExitUnits(210, 48, 50, 14);
constexpr QRect kStartUnits(78, 12, 50, 14);
constexpr QRect kProgressUnits(24, 48, 156, 14);
constexpr QRect kStatusUnits(24, 30, 234, 14);

fs::path ToPath(const QString& text) {
#ifdef Q_OS_WIN
  return fs::path(text.toStdWString());
#else
  return fs::path(QFile::encodeName(text).toStdString());
#endif
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString NativePath(const fs::path& path) {
#ifdef Q_OS_WIN
  return QDir::toNativeSeparators(QString::fromStdWString(path.wstring()));
#else
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

// The library's own words go to standard error (and, inside a job, to
// operations.log); the boxes speak only the operator's language. One write
// per record, so records from two threads do not interleave.
void ToStandardError(const std::string& reason) { std::cerr << ("dornaset: " + reason + "\n") << std::flush; }

std::string CollectionFailed(const fs::path& linuxFolder) {
  return messages::kCollectionFailedPrefix + linuxFolder.string() + messages::kCollectionFailedSuffix;
}

bool IsActivationKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select;
}

}  // namespace

CDornasetDlg::CDornasetDlg(CShellPlatform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform) {
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowIcon(ApplicationIcon());
  coordinator_.SetReasonHandler(ToStandardError);

  const QSize base = DialogBaseUnits(QFontMetrics(font()));
  setFixedSize(DialogUnitsToPixels(kClientUnits, base).size());

  exitButton_ = new QPushButton(QString::fromUtf8("終了"), this);
  exitButton_->setObjectName(QStringLiteral("exitButton"));
  exitButton_->setProperty("controlId", kExitId);
  exitButton_->setGeometry(DialogUnitsToPixels(kExitUnits, base));
  exitButton_->setDefault(true);
  connect(exitButton_, &QPushButton::clicked, this, &QDialog::accept);

  startButton_ = new QPushButton(QString::fromUtf8("開始"), this);
  startButton_->setObjectName(QStringLiteral("startButton"));
  startButton_->setProperty("controlId", kStartId);
  startButton_->setGeometry(DialogUnitsToPixels(kStartUnits, base));
  // Enter always means 終了: a focused 開始 must not take the default role,
  // or Enter would start a job.
  startButton_->setAutoDefault(false);
  connect(startButton_, &QPushButton::clicked, this, &CDornasetDlg::OnStart);

  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setProperty("controlId", kProgressId);
  progressBar_->setGeometry(DialogUnitsToPixels(kProgressUnits, base));
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);

  statusLine_ = new QLineEdit(this);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setProperty("controlId", kStatusId);
  statusLine_->setGeometry(DialogUnitsToPixels(kStatusUnits, base));
  statusLine_->setReadOnly(true);

  setTabOrder(exitButton_, startButton_);
  setTabOrder(startButton_, statusLine_);
  exitButton_->setFocus();

  // During a job Enter and Space must not press 終了 (the default button
  // would stop the job by accident): the keys are held back wherever the
  // focus is.
  for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(exitButton_),
                          static_cast<QWidget*>(startButton_), static_cast<QWidget*>(statusLine_)}) {
    widget->installEventFilter(this);
  }
}

CDornasetDlg::~CDornasetDlg() {
  WaitForTheJob();
  ForgetListeners();
}

void CDornasetDlg::WaitForTheJob() {
  if (!worker_.joinable()) return;
  coordinator_.RequestStop();
  worker_.join();
}

bool CDornasetDlg::eventFilter(QObject* watched, QEvent* event) {
  if (jobRunning_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      IsActivationKey(static_cast<QKeyEvent*>(event)->key())) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CDornasetDlg::done(int result) {
  if (jobRunning_) {
    // The job is asked to stop and the window closes once it has: its files
    // and log stay where they are, and no box follows.
    closeAsked_ = true;
    closeResult_ = result;
    coordinator_.RequestStop();
    return;
  }
  QDialog::done(result);
  ForgetListeners();
}

void CDornasetDlg::ForgetListeners() {
  // Cleanup leaves the coordinator as its only listener. Between jobs it holds
  // nothing else, so this changes nothing but the listener set.
  coordinator_.Cleanup();
}

QString CDornasetDlg::StatusText() const { return statusLine_->text(); }

void CDornasetDlg::OnStart() {
  if (jobRunning_) return;
  // Nothing may escape a Qt event handler. Before the job only the
  // configuration can fail (its temporary folder, or a Config.ini that cannot
  // be looked at); the box names it, the library's text goes to standard error.
  bool ready = false;
  try {
    ready = PrepareJob();
  } catch (const JobError& failure) {
    coordinator_.Cleanup();
    ToStandardError(failure.Reason());
    ShowError(failure.what());
  } catch (const std::exception& failure) {
    coordinator_.Cleanup();
    ToStandardError(coordinator_.ConfigPath().string() + ": " + failure.what());
    ShowError(messages::kConfigUnreadablePrefix + coordinator_.ConfigPath().string() +
              messages::kConfigUnreadableSuffix);
  }
  if (ready) StartJob();
}

bool CDornasetDlg::PrepareJob() {
  coordinator_.SetExecutableFolder(ToPath(platform_.ExecutableFolder()));
  coordinator_.SetLinuxFolder(
      ToPath(platform_.ChooseFolder(this, QString::fromUtf8(messages::kChooseLinuxFolder), false)));
  // With Config.ini present this already makes the job's temporary output
  // folder, even when the Linux folder is then rejected.
  coordinator_.LoadConfig();

  if (const InputCheck check = coordinator_.CheckLinuxFolder()) {
    ToStandardError(check.reason);
    ShowError(check.message);
    return false;
  }

  if (coordinator_.ConfigMissing()) {
    coordinator_.SetOutputFolder(
        ToPath(platform_.ChooseFolder(this, QString::fromUtf8(messages::kChooseOutputFolder), true)));
    if (const InputCheck check = coordinator_.CheckOutputFolder()) {
      ToStandardError(check.reason);
      ShowError(check.message);
      return false;
    }
  }
  return true;
}

void CDornasetDlg::StartJob() {
  jobRunning_ = true;
  closeAsked_ = false;
  // A disabled 開始 takes no click at all: nothing is queued to start a
  // second job once this one ends.
  startButton_->setEnabled(false);
  try {
    worker_ = std::thread([this] { RunJobOnWorker(); });
  } catch (const std::system_error& failure) {
    jobRunning_ = false;
    startButton_->setEnabled(true);
    coordinator_.Cleanup();
    ToStandardError(std::string("cannot start the job's thread: ") + failure.what());
    ShowError(CollectionFailed(coordinator_.LinuxFolder()));
    emit JobEnded();
  }
}

void CDornasetDlg::RunJobOnWorker() {
  // The coordinator is this thread's alone until the job has ended; the
  // window's thread hears of it only through the event loop.
  JobOutcome outcome;
  try {
    outcome = coordinator_.RunJob(relay_);
  } catch (const std::exception& failure) {
    // RunJob catches every stage's failure; what is left (a Config.ini that
    // vanished into a link loop, memory) ends the job as failed all the same.
    ToStandardError(std::string("job: ") + failure.what());
    outcome = JobOutcome{};
    outcome.outputFolder = coordinator_.OutputFolder();
    outcome.failures.push_back(CollectionFailed(coordinator_.LinuxFolder()));
    coordinator_.Cleanup();
  } catch (...) {
    ToStandardError("job: an exception of unknown type");
    outcome = JobOutcome{};
    outcome.outputFolder = coordinator_.OutputFolder();
    outcome.failures.push_back(CollectionFailed(coordinator_.LinuxFolder()));
    coordinator_.Cleanup();
  }
  QMetaObject::invokeMethod(
      this, [this, outcome] { OnJobFinished(outcome); }, Qt::QueuedConnection);
}

void CDornasetDlg::OnJobFinished(const JobOutcome& outcome) {
  worker_.join();
  jobRunning_ = false;
  startButton_->setEnabled(true);
  if (!outcome.outputFolder.empty()) statusLine_->setToolTip(NativePath(outcome.outputFolder));

  if (closeAsked_) {
    closeAsked_ = false;
    done(closeResult_);
  } else if (!outcome.ok && !outcome.stopped && !outcome.failures.empty()) {
    // The status line already shows the last failure; the box makes sure the
    // operator cannot miss that the job did not end well, and says where its
    // files and log are.
    std::string text;
    for (const std::string& failure : outcome.failures) {
      if (!text.empty()) text += '\n';
      text += failure;
    }
    if (!outcome.outputFolder.empty()) {
      text += '\n';
      text += messages::kOutputFolderLine;
      text += outcome.outputFolder.string();
    }
    ShowError(text);
  }
  emit JobEnded();
}

void CDornasetDlg::ShowError(const std::string& text) { platform_.ShowError(this, FromUtf8(text)); }

void CDornasetDlg::UiRelay::OnMessage(const std::string& message) {
  CDornasetDlg* dialog = &dialog_;
  QMetaObject::invokeMethod(
      dialog, [dialog, message] { dialog->OnMessage(message); }, Qt::QueuedConnection);
}

void CDornasetDlg::UiRelay::OnEvent(const std::string& name, const KeyValueMap& values) {
  CDornasetDlg* dialog = &dialog_;
  QMetaObject::invokeMethod(
      dialog, [dialog, name, values] { dialog->OnEvent(name, values); }, Qt::QueuedConnection);
}

void CDornasetDlg::OnMessage(const std::string& message) {
  statusLine_->setText(FromUtf8(message));
  // A long message shows its beginning; the rest scrolls into view.
  statusLine_->setCursorPosition(0);
}

void CDornasetDlg::OnEvent(const std::string& name, const KeyValueMap& values) {
  if (name != messages::kUpdateProgress) {
    OnMessage(name);
    return;
  }
  const std::string& total = Lookup(values, messages::kTotalSize);
  const std::string& uploaded = Lookup(values, messages::kUploadedSize);
  if (total.empty() && uploaded.empty()) {
    SetProgress(100, 100);
  } else {
    SetProgress(ParseInt(uploaded), ParseInt(total));
  }
}

void CDornasetDlg::SetProgress(int uploaded, int total) {
  const int maximum = std::max(total, 0);
  progressBar_->setRange(0, maximum);
  // The bar ignores a value outside its range and would keep a stale one.
  progressBar_->setValue(std::clamp(uploaded, 0, maximum));
}

}  // namespace dornaset
