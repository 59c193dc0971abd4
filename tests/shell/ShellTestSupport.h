#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "coordinator/CAbstractListener.h"
#include "coordinator/CTransferCoordinator.h"

namespace dornaset::test {

/// Sets an environment variable for the life of the object.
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

/// Collects what is written to std::cerr for the life of the object. Swap it
/// in before a job starts and read it after the job has ended.
class CapturedStandardError {
 public:
  CapturedStandardError() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStandardError() { std::cerr.rdbuf(old_); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

/// A stage that takes until the operator stops the job: when the job
/// announces `stage`, this listener holds the job's thread until a stop is
/// requested (or half a minute has passed), as a long collection would.
class HoldUntilStopped final : public CAbstractListener {
 public:
  HoldUntilStopped(std::string stage, const CTransferCoordinator& coordinator)
      : stage_(std::move(stage)), coordinator_(coordinator) {}

  std::atomic<bool> holding{false};

  void OnMessage(const std::string&) override {}
  void OnEvent(const std::string& name, const KeyValueMap&) override {
    if (name != stage_) return;
    holding = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!coordinator_.StopRequested() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string stage_;
  const CTransferCoordinator& coordinator_;  // not owned; outlives the job
};

/// Waits for the next modal window to open and hands it to `answer`, which
/// must close it. Gives up after five seconds so a missing window fails the
/// test instead of hanging it.
inline void AnswerNextModal(std::function<void(QWidget*)> answer, int triesLeft = 500) {
  QTimer::singleShot(10, [answer = std::move(answer), triesLeft]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      answer(modal);
    } else if (triesLeft > 0) {
      AnswerNextModal(std::move(answer), triesLeft - 1);
    }
  });
}

}  // namespace dornaset::test
