// The real prompts and boxes, driven headless: each test answers the modal
// window that the call under test opens.
#include "shell/CQtShellPlatform.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <functional>

#include "coordinator/Messages.h"
#include "shell/CDornasetApp.h"
#include "shell/CDornasetDlg.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"

namespace dornaset {
using test::AnswerNextModal;

// Qt Test fixture whose private slots run one by one through QTest::qExec in main, all against the
// single CDornasetApp made there, with folderPrompt run once per row of folderPrompt_data. Each
// test hands AnswerNextModal its answer before making the call under test, so the values captured
// from the modal window are ready to compare once that call returns.
class QtShellPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  // Comparing QDir objects rather than strings lets two spellings of the same folder still match.
  void executableFolderIsWhereTheProgramLies() {
    CQtShellPlatform platform;
    QCOMPARE(QDir(platform.ExecutableFolder()), QDir(QStringLiteral(DORNASET_BIN_DIR)));
  }

  void errorBoxIsAWarningWithTheFixedCaption() {
    QWidget owner;
    owner.show();
    QString title, text;
    // These start values differ from the expected ones, so if no box was seen the comparisons
    // below fail.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      // Any other modal window is closed and ignored; the comma expression lets the void lambda
      // drop close()'s bool result in one return.
      if (!box) return modal->close(), void();
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      parent = box->parentWidget();
      // Clicking OK closes the box, which lets ShowError return.
      box->button(QMessageBox::Ok)->click();
    });

    CQtShellPlatform().ShowError(&owner, QString::fromUtf8(messages::kNoLinuxInfo));

    QCOMPARE(title, QString::fromUtf8(messages::kErrorCaption));
    QCOMPARE(text, QString::fromUtf8(messages::kNoLinuxInfo));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The box must be owned by the window passed in, not left without a parent.
    QCOMPARE(parent, &owner);
  }

  // Four rows cover both prompt styles, each with a cancelled and a chosen answer.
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
    // AnyFile and Detail are the opposites of the expected Directory and List, so a dialog that
    // never reached the callback cannot pass.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false, readOnly = false, sawDialog = false;
    QStringList buttons, labels;
    QFileDialog::ViewMode viewMode = QFileDialog::Detail;
    AnswerNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return modal->close(), void();
      sawDialog = true;
      title = dialog->windowTitle();
      initial = dialog->directory().absolutePath();
      mode = dialog->fileMode();
      dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
      readOnly = dialog->testOption(QFileDialog::ReadOnly);
      viewMode = dialog->viewMode();
      // The collected button and label texts feed the language checks after the call.
      for (const QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) buttons << button->text();
      for (const QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
      // The output prompt, for a person to look at: every text Japanese.
      if (newStyle && !choose) {
        const QImage picture = dialog->grab().toImage();
        QDir().mkpath(QStringLiteral(DORNASET_SCREENSHOT_DIR));
        picture.save(QStringLiteral(DORNASET_SCREENSHOT_DIR "/output-prompt@%1x.png").arg(picture.devicePixelRatio()));
      }
      if (choose) {
        // The selected temporary folder becomes the answer that ChooseFolder returns, checked at
        // the end.
        dialog->selectFile(chosenPath);
        // Through the base: QFileDialog hides accept(), the OK button's action.
        static_cast<QDialog*>(dialog)->accept();
      } else {
        // Rejecting should make ChooseFolder return an empty string.
        dialog->reject();
      }
    });

    // The third argument picks the prompt style; every row passes the same title.
    const QString answer =
        CQtShellPlatform().ChooseFolder(&owner, QString::fromUtf8(messages::kChooseOutputFolder), newStyle);

    QVERIFY(sawDialog);
    QCOMPARE(title, QString::fromUtf8(messages::kChooseOutputFolder));
    QCOMPARE(QDir(initial), QDir(CQtShellPlatform::InitialFolder()));
    QCOMPARE(mode, QFileDialog::Directory);
    QVERIFY(dirsOnly);
    // Only the output prompt lets the operator make a new folder.
    QCOMPARE(readOnly, !newStyle);
    // Qt's own texts speak the window's language, whatever the session's.
    QVERIFY2(buttons.contains(QString::fromUtf8("キャンセル")), qPrintable(buttons.join('|')));
    QVERIFY2(buttons.contains(QString::fromUtf8("選択(&C)")), qPrintable(buttons.join('|')));
    QCOMPARE(viewMode, QFileDialog::List);
    // None of Qt's English texts may appear on any button or label.
    for (const char* english : {"Look in:", "Directory:", "Choose", "Cancel", "Files of type:"}) {
      QVERIFY2(!buttons.contains(english) && !labels.contains(english), english);
    }
    if (choose) {
      QCOMPARE(QDir(answer), QDir(chosenPath));
    } else {
      QCOMPARE(answer, QString());
    }
  }

  // The program names its desktop entry, carries its icon and has Qt's
  // Japanese translation installed.
  void applicationIsADesktopCitizen() {
    // The cast relies on main having made a CDornasetApp as the application object.
    auto* app = static_cast<CDornasetApp*>(QCoreApplication::instance());
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("dornaset"));
    QVERIFY(!QApplication::windowIcon().pixmap(48, 48).isNull());
    QVERIFY(app->QtTranslated());
    // The context and source text give the Japanese only when Qt's translation is installed.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("キャンセル"));
    // The kind of a folder in the prompt's detail view, which Qt's own
    // translation leaves in English.
    QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::rootPath())), QString::fromUtf8("ドライブ"));
    QCOMPARE(QFileIconProvider().type(QFileInfo(QStringLiteral(DORNASET_BIN_DIR))), QString::fromUtf8("フォルダ"));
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
      // Pressing Return on the exit button closes the window, so InitInstance can return.
      QTest::keyClick(dialog->findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::Key_Return);
    });

    auto* app = static_cast<CDornasetApp*>(QCoreApplication::instance());
    // Once the window has closed, InitInstance gives false, the value this test expects.
    QCOMPARE(app->InitInstance(), false);
    QCOMPARE(title, QStringLiteral("Dornaset"));
    QVERIFY(wasModal);
  }
};

}  // namespace dornaset

// The application object is made before the test object, so every slot finds it through
// QCoreApplication::instance().
int main(int argc, char** argv) {
  // The program's own application object, so its start-up can be tested.
  dornaset::CDornasetApp app(argc, argv);
  dornaset::QtShellPlatformTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "QtShellPlatformTest.moc"
