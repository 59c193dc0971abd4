/*
 * Keeps the job context of each thread as a chain of scopes and answers stop and note queries
 * against the innermost one; with none installed, nothing stops and notes are dropped.
 */
#include "common/JobContext.h"

namespace dornaset {
namespace {

thread_local JobContext* current = nullptr;

}  // namespace

// Saving the previous context lets nested scopes restore the outer one when they end.
JobContextScope::JobContextScope(JobContext& context) : previous_(current) { current = &context; }

JobContextScope::~JobContextScope() { current = previous_; }

bool StopRequested() {
  return current != nullptr && current->stop != nullptr && current->stop->load(std::memory_order_relaxed);
}

void ThrowIfStopped() {
  if (StopRequested()) throw JobStopped();
}

void NoteOnce(const std::string& key, const std::string& text) {
  if (current == nullptr || !current->note) return;
  // insert().second is false when the key was already noted, so a repeat is dropped.
  if (!current->noted.insert(key).second) return;
  current->note(text);
}

}  // namespace dornaset
