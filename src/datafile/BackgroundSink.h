#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "datafile/ByteSink.h"

namespace dornaset {

/// Hands what is written on to `next` on a thread of its own, so that the
/// writer makes the next bytes while `next` (the cipher, the slowest step of
/// a job) takes the earlier ones. `next` sees the same bytes in the same
/// order, written in the same pieces. A few pieces are held at most: a writer
/// that runs ahead waits. Without a thread to be had, it writes straight
/// through.
class BackgroundSink : public ByteSink {
 public:
  explicit BackgroundSink(ByteSink& next);
  /// Drops what `next` has not taken yet (the writer gave up) and waits for
  /// the thread.
  ~BackgroundSink() override;
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  /// False once `next` refused a piece; pieces written before that but not
  /// yet taken are dropped.
  [[nodiscard]] bool Write(const void* data, std::size_t size) override;

  /// Waits until `next` has taken every piece written; true when it took
  /// them all. What `next` threw is thrown here. Call once, after the last
  /// write.
  [[nodiscard]] bool Finish();

 private:
  void Pass();  // the thread's work: the pieces to `next`, in order
  void Stop();

  ByteSink& next_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> pieces_;  // written, not yet taken
  std::vector<std::vector<char>> spare_;  // taken; their memory is used again
  bool closing_ = false;                  // nothing more will be written
  bool failed_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once everything it uses is ready
};

}  // namespace dornaset
