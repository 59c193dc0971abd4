// The real prompts and boxes, driven headless: each test answers the modal
// window that the call under test opens.
#include "shell/CQtShellPlatform.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "coordinator/Messages.h"
#include "shell/CDornasetApp.h"
#include "shell/CDornasetDlg.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

// Waits for the next modal window to open and hands it to `answer`, which
// must close it. Gives up after five seconds so a missing window fails the
// test instead of hanging it.
void AnswerNextModal(std::function<void(QWidget*)> answer, int triesLeft = 500) {
  QTimer::singleShot(10, [answer = std::move(answer), triesLeft]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      answer(modal);
    } else if (triesLeft > 0) {
      AnswerNextModal(std::move(answer), triesLeft - 1);
    }
  });
}

}  // namespace

class QtShellPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void executableFolderIsWhereTheProgramLies() {
    CQtShellPlatform platform;
    QCOMPARE(QDir(platform.ExecutableFolder()), QDir(QStringLiteral(DORNASET_BIN_DIR)));
  }

  void errorBoxIsAWarningWithTheFixedCaption() {
    QWidget owner;
    owner.show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return modal->close(), void();
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      parent = box->parentWidget();
      box->button(QMessageBox::Ok)->click();
    });

    CQtShellPlatform().ShowError(&owner, QString::fromUtf8(messages::kNoLinuxInfo));

    QCOMPARE(title, QString::fromUtf8(messages::kErrorCaption));
    QCOMPARE(text, QString::fromUtf8(messages::kNoLinuxInfo));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(parent, &owner);
  }

  void folderPrompt_data() {
    QTest::addColumn<bool>("newStyle");
    QTest::addColumn<bool>("choose");
    QTest::newRow("Linux folder, cancelled") << false << false;
    QTest::newRow("Linux folder, chosen") << false << true;
    QTest::newRow("output folder, cancelled") << true << false;
    QTest::newRow("output folder, chosen") << true << true;
  }
  void folderPrompt() {
    QFETCH(bool, newStyle);
    QFETCH(bool, choose);
    test::TempDir chosen;
    const QString chosenPath = QString::fromStdString(chosen.path().string());
    QWidget owner;
    owner.show();
    QString title, initial;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false, readOnly = false, sawDialog = false;
    AnswerNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return modal->close(), void();
      sawDialog = true;
      title = dialog->windowTitle();
      initial = dialog->directory().absolutePath();
      mode = dialog->fileMode();
      dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
      readOnly = dialog->testOption(QFileDialog::ReadOnly);
      if (choose) {
        dialog->selectFile(chosenPath);
        // Through the base: QFileDialog hides accept(), the OK button's action.
        static_cast<QDialog*>(dialog)->accept();
      } else {
        dialog->reject();
      }
    });

    const QString answer =
        CQtShellPlatform().ChooseFolder(&owner, QString::fromUtf8(messages::kChooseOutputFolder), newStyle);

    QVERIFY(sawDialog);
    QCOMPARE(title, QString::fromUtf8(messages::kChooseOutputFolder));
    QCOMPARE(QDir(initial), QDir(CQtShellPlatform::InitialFolder()));
    QCOMPARE(mode, QFileDialog::Directory);
    QVERIFY(dirsOnly);
    // Only the output prompt lets the operator make a new folder.
    QCOMPARE(readOnly, !newStyle);
    if (choose) {
      QCOMPARE(QDir(answer), QDir(chosenPath));
    } else {
      QCOMPARE(answer, QString());
    }
  }

  // The program's window runs modally and ends the program when it closes.
  void applicationRunsTheWindowUntilItCloses() {
    QString title;
    bool wasModal = false;
    AnswerNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<CDornasetDlg*>(modal);
      if (!dialog) return modal->close(), void();
      title = dialog->windowTitle();
      wasModal = dialog->isModal();
      QTest::keyClick(dialog->findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::Key_Return);
    });

    auto* app = static_cast<CDornasetApp*>(QCoreApplication::instance());
    QCOMPARE(app->InitInstance(), false);
    QCOMPARE(title, QStringLiteral("Dornaset"));
    QVERIFY(wasModal);
  }
};

}  // namespace dornaset

int main(int argc, char** argv) {
  // The program's own application object, so its start-up can be tested.
  dornaset::CDornasetApp app(argc, argv);
  dornaset::QtShellPlatformTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "QtShellPlatformTest.moc"
