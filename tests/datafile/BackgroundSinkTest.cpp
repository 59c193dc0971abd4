#include "datafile/BackgroundSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "datafile/FailingSink.h"
#include "datafile/TestBytes.h"

namespace dornaset {
namespace {

using test::CountingBytes;
using test::FailingSink;

// Pieces of uneven sizes, as a writer's last piece and a cipher's carried
// bytes make them, cut from one run of counting bytes.
std::vector<std::string> Pieces(std::size_t count) {
  const std::string all = CountingBytes(count * 40000);
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = 1 + (i * 7919) % 70000;
    pieces.push_back(all.substr(at % 1000, size));
    at += size;
  }
  return pieces;
}

// Holds its first write until opened, like a cipher busy with a large piece.
class GateSink : public ByteSink {
 public:
  explicit GateSink(ByteSink& next) : next_(next) {}

  [[nodiscard]] bool Write(const void* data, std::size_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
    return next_.Write(data, size);
  }

  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  ByteSink& next_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class ThrowingSink : public ByteSink {
 public:
  [[nodiscard]] bool Write(const void*, std::size_t) override {
    if (++writes == 2) throw std::runtime_error("cipher broke");
    return true;
  }
  int writes = 0;
};

TEST(BackgroundSink, PassesEveryPieceOnInOrderAndWhole) {
  const std::vector<std::string> pieces = Pieces(300);
  FailingSink taken;
  BackgroundSink sink(taken);
  std::string expected;
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(sink.Write(piece.data(), piece.size()));
    expected += piece;
  }
  ASSERT_TRUE(sink.Finish());
  ASSERT_EQ(taken.sizes.size(), pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(taken.sizes[i], pieces[i].size()) << i;
  EXPECT_TRUE(taken.bytes == expected);
}

// A writer far ahead of a busy `next` waits instead of piling up the file in
// memory; once `next` goes on, every piece arrives.
TEST(BackgroundSink, AWriterAheadOfABusyNextWaits) {
  const std::vector<std::string> pieces = Pieces(40);
  FailingSink taken;
  GateSink gate(taken);
  BackgroundSink sink(gate);
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      if (!sink.Write(piece.data(), piece.size())) return;
      ++written;
    }
  });
  // One piece in `next`'s hands, a few held: then the writer must wait.
  while (written < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LT(written.load(), 10u);
  gate.Open();
  writer.join();
  EXPECT_EQ(written.load(), pieces.size());
  ASSERT_TRUE(sink.Finish());
  EXPECT_EQ(taken.sizes.size(), pieces.size());
}

// `next` refusing a piece fails the sink: nothing more reaches `next`, the
// writer learns it within a few pieces, and Finish reports it.
TEST(BackgroundSink, ARefusedPieceFailsEverythingAfterIt) {
  const std::vector<std::string> pieces = Pieces(100);
  FailingSink refusing(3);
  BackgroundSink sink(refusing);
  std::size_t accepted = 0;
  for (const std::string& piece : pieces) {
    if (!sink.Write(piece.data(), piece.size())) break;
    ++accepted;
  }
  EXPECT_LT(accepted, pieces.size());
  EXPECT_FALSE(sink.Write("x", 1));
  EXPECT_FALSE(sink.Finish());
  EXPECT_EQ(refusing.writes, 3);
  EXPECT_TRUE(refusing.bytes == pieces[0] + pieces[1]);
}

TEST(BackgroundSink, WhatNextThrowsIsThrownByFinish) {
  ThrowingSink throwing;
  BackgroundSink sink(throwing);
  for (int i = 0; i < 20; ++i) {
    if (!sink.Write("abcdefgh", 8)) break;
  }
  EXPECT_THROW((void)sink.Finish(), std::runtime_error);
  EXPECT_EQ(throwing.writes, 2);
}

// A writer that gives up (an exception on its side) leaves the sink without
// Finish: it lets go of what is held and ends its thread; `next` has seen a
// beginning of the bytes and nothing else.
TEST(BackgroundSink, DroppedUnfinishedItEndsWithAPrefix) {
  const std::vector<std::string> pieces = Pieces(30);
  FailingSink taken;
  std::string written;
  {
    BackgroundSink sink(taken);
    for (const std::string& piece : pieces) {
      ASSERT_TRUE(sink.Write(piece.data(), piece.size()));
      written += piece;
    }
  }
  EXPECT_LE(taken.bytes.size(), written.size());
  EXPECT_TRUE(written.compare(0, taken.bytes.size(), taken.bytes) == 0);
}

}  // namespace
}  // namespace dornaset
