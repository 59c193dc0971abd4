#include "shell/CDornasetDlg.h"

#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>

#include "coordinator/Messages.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"
#include "shell/CShellPlatform.h"
#include "shell/DialogUnits.h"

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

}  // namespace

CDornasetDlg::CDornasetDlg(CShellPlatform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform) {
  setWindowTitle(QString::fromUtf8(kCaption));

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
}

CDornasetDlg::~CDornasetDlg() { ForgetListeners(); }

void CDornasetDlg::done(int result) {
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
  // Nothing may escape a Qt event handler. A failure inside the job (a
  // temporary folder that cannot be made, an unreadable output folder) ends
  // the job as the operator can see it, and the next click starts afresh.
  try {
    StartCommand();
  } catch (const JobError& failure) {
    coordinator_.Cleanup();
    platform_.ShowError(this, QString::fromUtf8(failure.what()));
  } catch (const std::exception& failure) {
    coordinator_.Cleanup();
    platform_.ShowError(this, QString::fromUtf8(failure.what()));
  } catch (...) {
    coordinator_.Cleanup();
    platform_.ShowError(this, QString::fromUtf8("予期しないエラーでジョブが中断しました。"));
  }
}

void CDornasetDlg::StartCommand() {
  coordinator_.SetExecutableFolder(ToPath(platform_.ExecutableFolder()));
  coordinator_.SetLinuxFolder(
      ToPath(platform_.ChooseFolder(this, QString::fromUtf8(messages::kChooseLinuxFolder), false)));
  // With Config.ini present this already makes the job's temporary output
  // folder, even when the Linux folder is then rejected.
  coordinator_.LoadConfig();

  if (const InputCheck check = coordinator_.CheckLinuxFolder()) {
    ShowError(check.message.c_str());
    return;
  }

  if (coordinator_.ConfigMissing()) {
    coordinator_.SetOutputFolder(
        ToPath(platform_.ChooseFolder(this, QString::fromUtf8(messages::kChooseOutputFolder), true)));
    if (const InputCheck check = coordinator_.CheckOutputFolder()) {
      ShowError(check.message.c_str());
      return;
    }
  }

  const JobOutcome outcome = coordinator_.RunJob(*this);
  // The status line already shows the last failure; the box makes sure the
  // operator cannot miss that the job did not end well.
  if (!outcome.ok && !outcome.stopped && !outcome.failures.empty()) {
    std::string text;
    for (const std::string& failure : outcome.failures) {
      if (!text.empty()) text += '\n';
      text += failure;
    }
    ShowError(text.c_str());
  }
}

void CDornasetDlg::ShowError(const char* text) { platform_.ShowError(this, QString::fromUtf8(text)); }

void CDornasetDlg::OnMessage(const std::string& message) {
  statusLine_->setText(FromUtf8(message));
  // A long message shows its beginning; the rest scrolls into view.
  statusLine_->setCursorPosition(0);
  // The job holds the event loop until it ends: paint now, or the operator
  // sees only the last message.
  statusLine_->repaint();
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
  progressBar_->repaint();
}

}  // namespace dornaset
