// Libraries loaded on first use: a missing library or a failed set-up must
// read as a failure with its reason, never as a crash, and the set-up must
// run exactly once however many threads ask at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "os/LazyLibrary.h"

namespace dornaset::os {
namespace {

TEST(LazyLibrary, FindsTheFunctionsOfALibraryLoadedOnFirstUse) {
  LazyLibrary library("libm.so.6");
  EXPECT_EQ(library.Failure(), "") << "nothing tried yet";
  const auto cosine = library.Find<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.Find<void (*)()>("no_such_function_here"), nullptr);
  EXPECT_EQ(library.Failure(), "") << "a missing function does not make the library unusable";
}

TEST(LazyLibrary, AMissingLibraryGivesNoFunctionsAndSaysWhy) {
  LazyLibrary library("libdornaset-missing.so.7");
  EXPECT_EQ(library.Find<void (*)()>("anything"), nullptr);
  EXPECT_EQ(library.Find<void (*)()>("anything"), nullptr) << "asked again";
  EXPECT_NE(library.Failure().find("libdornaset-missing.so.7"), std::string::npos) << library.Failure();
}

std::atomic<int> setUps{0};

std::string CountedSetUp(void*) {
  ++setUps;
  return {};
}

std::string RefusingSetUp(void*) { return "the library refused its set-up"; }

TEST(LazyLibrary, TheSetUpRunsOnceForAllThreads) {
  setUps = 0;
  LazyLibrary library("libm.so.6", CountedSetUp);
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&library, &found] {
      if (library.Find<double (*)(double)>("sqrt") != nullptr) ++found;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(setUps.load(), 1);
  EXPECT_EQ(found.load(), 8);
}

TEST(LazyLibrary, AFailedSetUpMakesTheLibraryUnusable) {
  LazyLibrary library("libm.so.6", RefusingSetUp);
  EXPECT_EQ(library.Find<double (*)(double)>("cos"), nullptr);
  EXPECT_EQ(library.Failure(), "the library refused its set-up");
}

}  // namespace
}  // namespace dornaset::os
