#pragma once

#include <QDialog>

#include <string>
#include <thread>

#include "coordinator/CAbstractListener.h"
#include "coordinator/CTransferCoordinator.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dornaset {

class CShellPlatform;

/// The operator's window: one job of the coordinator per click of "開始",
/// its messages in the status line and the upload in the progress bar.
///
/// The prompts, the input checks and the boxes run on the window's thread
/// before and after a job; the job itself runs on a worker thread, so the
/// window keeps painting and can be closed while a server keeps it waiting.
/// Closing the window during a job stops the job and waits for it to end.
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
  /// Stops a job that is still running and waits for it.
  ~CDornasetDlg() override;
  CDornasetDlg(const CDornasetDlg&) = delete;
  CDornasetDlg& operator=(const CDornasetDlg&) = delete;

  /// The click on "開始": the prompts and checks, then the job starts on its
  /// own thread and this returns. `JobEnded` follows once the job is over and
  /// presented. Does nothing while a job runs.
  void OnStart();

  /// Listener operations, on the window's thread only: the job's messages
  /// reach them through the event loop, in the order they were sent.
  void OnMessage(const std::string& message) override;
  void OnEvent(const std::string& name, const KeyValueMap& values) override;

  /// Not to be touched while a job runs (`JobRunning`): the job owns it then.
  CTransferCoordinator& Coordinator() { return coordinator_; }
  bool JobRunning() const { return jobRunning_; }
  QString StatusText() const;

  /// Closing the window (終了, Enter, Esc, the close box) also stops any
  /// message from reaching it. During a job it first stops the job; the
  /// window closes when the job has ended.
  void done(int result) override;

 signals:
  /// A job has ended and its failure, if any, has been shown.
  void JobEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hears the job on the worker thread and hands every message and event,
  // in order, to the window's thread.
  class UiRelay final : public CAbstractListener {
   public:
    explicit UiRelay(CDornasetDlg& dialog) : dialog_(dialog) {}
    void OnMessage(const std::string& message) override;
    void OnEvent(const std::string& name, const KeyValueMap& values) override;

   private:
    CDornasetDlg& dialog_;  // not owned; the dialog owns the relay
  };

  // The prompts and checks; true when a job may start.
  bool PrepareJob();
  void StartJob();
  void RunJobOnWorker();
  void OnJobFinished(const JobOutcome& outcome);
  void ShowError(const std::string& text);
  void SetProgress(int uploaded, int total);
  void ForgetListeners();
  void WaitForTheJob();

  CShellPlatform& platform_;
  CTransferCoordinator coordinator_;
  UiRelay relay_{*this};
  std::thread worker_;
  bool jobRunning_ = false;  // from the start of a job until its end is presented
  bool closeAsked_ = false;  // the window was closed during the job
  int closeResult_ = 0;      // with which result
  // Child widgets, owned by the dialog through Qt's parent chain.
  QPushButton* exitButton_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLineEdit* statusLine_ = nullptr;
};

}  // namespace dornaset
