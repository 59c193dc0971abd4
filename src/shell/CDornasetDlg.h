#pragma once

#include <QDialog>

#include <string>

#include "coordinator/CAbstractListener.h"
#include "coordinator/CTransferCoordinator.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dornaset {

class CShellPlatform;

/// The operator's window: one job of the coordinator per click of "開始",
/// its messages in the status line and the upload in the progress bar.
/// The job runs synchronously inside the click, so the window takes no input
/// until the job has ended.
class CDornasetDlg : public QDialog, public CAbstractListener {
  Q_OBJECT

 public:
  // The control ids of the window; each control also carries its id in the
  // "controlId" property.
  static constexpr int kExitId = 1;
  static constexpr int kStartId = 1000;
  static constexpr int kProgressId = 1001;
  static constexpr int kStatusId = 1003;

  /// `platform` is not owned and must outlive the dialog.
  explicit CDornasetDlg(CShellPlatform& platform, QWidget* parent = nullptr);
  ~CDornasetDlg() override;
  CDornasetDlg(const CDornasetDlg&) = delete;
  CDornasetDlg& operator=(const CDornasetDlg&) = delete;

  /// The click on "開始": runs the start command. A failure raised inside the
  /// job is shown in an error box and ends the job; the window stays usable.
  void OnStart();

  void OnMessage(const std::string& message) override;
  void OnEvent(const std::string& name, const KeyValueMap& values) override;

  CTransferCoordinator& Coordinator() { return coordinator_; }
  QString StatusText() const;

  /// Closing the window (終了, Enter, Esc, the close box) also stops any
  /// message from reaching it.
  void done(int result) override;

 private:
  void StartCommand();
  void ShowError(const char* text);
  void SetProgress(int uploaded, int total);
  void ForgetListeners();

  CShellPlatform& platform_;
  CTransferCoordinator coordinator_;
  // Child widgets, owned by the dialog through Qt's parent chain.
  QPushButton* exitButton_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLineEdit* statusLine_ = nullptr;
};

}  // namespace dornaset
