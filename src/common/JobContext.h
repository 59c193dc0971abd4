#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace dornaset {

/// Thrown inside a job when the operator has stopped it; the coordinator
/// catches it and ends the job as stopped.
class JobStopped : public std::runtime_error {
 public:
  JobStopped() : std::runtime_error("the operator stopped the job") {}
};

/// What the layers below the coordinator may know of the job running on
/// their thread: whether it has been asked to stop, and where a note for
/// operations.log goes. The coordinator installs one for the length of a job
/// (`JobContextScope`); without one nothing is stopped and notes are dropped.
struct JobContext {
  const std::atomic<bool>* stop = nullptr;  // not owned; outlives the scope
  std::function<void(const std::string&)> note;
  std::set<std::string> noted;  // keys already noted, so each is logged once
};

/// Installs `context` for the calling thread until the scope ends.
class JobContextScope {
 public:
  explicit JobContextScope(JobContext& context);
  ~JobContextScope();
  JobContextScope(const JobContextScope&) = delete;
  JobContextScope& operator=(const JobContextScope&) = delete;

 private:
  JobContext* previous_;
};

/// Whether the job on this thread has been asked to stop.
bool StopRequested();

/// Throws JobStopped when the job on this thread has been asked to stop.
void ThrowIfStopped();

/// A log-only note of the job on this thread, written once per `key`.
void NoteOnce(const std::string& key, const std::string& text);

}  // namespace dornaset
