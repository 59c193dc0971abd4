#include "datafile/BackgroundSink.h"

#include <system_error>
#include <utility>

namespace dornaset {
namespace {

// Enough to keep the thread busy while the writer makes the next piece; the
// writer's pieces are 64 KiB, so the held bytes stay small whatever the file.
constexpr std::size_t kMostHeld = 4;

}  // namespace

BackgroundSink::BackgroundSink(ByteSink& next) : next_(next) {
  try {
    thread_ = std::thread([this] { Pass(); });
  } catch (const std::system_error&) {
    // No thread to be had: Write passes each piece on itself.
  }
}

BackgroundSink::~BackgroundSink() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pieces_.clear();
  }
  Stop();
}

void BackgroundSink::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundSink::Write(const void* data, std::size_t size) {
  if (!thread_.joinable()) {
    if (failed_ || closing_) return false;
    failed_ = !next_.Write(data, size);
    return !failed_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || pieces_.size() < kMostHeld; });
  if (failed_ || closing_) return false;
  std::vector<char> piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  const auto* bytes = static_cast<const char*>(data);
  piece.assign(bytes, bytes + size);
  lock.lock();
  // `next` may have refused a piece while this one was copied.
  if (failed_) return false;
  pieces_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool BackgroundSink::Finish() {
  Stop();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return !failed_;
}

void BackgroundSink::Pass() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !pieces_.empty(); });
    if (pieces_.empty()) return;  // closing, and every piece taken
    std::vector<char> piece = std::move(pieces_.front());
    pieces_.pop_front();
    lock.unlock();
    bool taken = false;
    std::exception_ptr error;
    try {
      taken = next_.Write(piece.data(), piece.size());
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (!taken) {
      failed_ = true;
      error_ = error;
      pieces_.clear();
    }
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace dornaset
