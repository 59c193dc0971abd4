// Writing and encrypting the data files, with OpenSSL's own Triple-DES rate
// beside the file encryption for comparison.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "datafile/Encryption.h"
#include "datafile/Kz20Writer.h"
#include "datafile/PendingDataFile.h"

namespace dornaset::bench {
namespace {

void BM_EncodeString(benchmark::State& state) {
  // The input is range(0) copies of 'x', so bytes processed per pass equal that length, for
  // example 40 for Arg(40).
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(EncodeString(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeString)->Arg(12)->Arg(40)->Arg(300);

// Example for i=5: installTime 1600000005, name "libpackage-name5", version "1.5.3-1+deb12u1".
// Every install time differs by one from its neighbour.
std::vector<SoftwareInfo> Packages(std::size_t count) {
  std::vector<SoftwareInfo> software(count);
  for (std::size_t i = 0; i < count; ++i) {
    software[i].installTime = 1600000000 + static_cast<std::int64_t>(i);
    software[i].name = "libpackage-name" + std::to_string(i);
    software[i].version = "1." + std::to_string(i % 90) + ".3-1+deb12u1";
  }
  return software;
}

// Takes the bytes and counts them, so only the writer is measured.
class CountingSink : public ByteSink {
 public:
  // Accepting every write and only adding up sizes leaves the writer's own cost as what is timed.
  // DoNotOptimize on the pointer keeps the call from being removed.
  bool Write(const void* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return true;
  }
  std::size_t bytes = 0;
};

void BM_WriteSoftwareFile(benchmark::State& state) {
  const std::vector<SoftwareInfo> software = Packages(static_cast<std::size_t>(state.range(0)));
  FileHeader header;
  // Only the magic is set; the other header fields keep their default values.
  header.magic = "KZ20";
  std::size_t size = 0;
  for (auto _ : state) {
    CountingSink sink;
    if (!WriteSoftwareFile(sink, header, software)) state.SkipWithError("write failed");
    // Only the last iteration's byte count is kept. Because every pass writes the same input, that
    // count stands for each pass in the rate below.
    size = sink.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteSoftwareFile)->Arg(60000)->Unit(benchmark::kMillisecond);

constexpr std::size_t kCipherBytes = 2500000;  // about the large folder's software file

// The whole way of a data file's bytes: enciphered in pieces into the
// temporary file in the output folder, which is then given its name.
void BM_EncryptDataFile(benchmark::State& state) {
  BenchFolder folder;
  const std::string plain(kCipherBytes, 'p');
  // 2,500,000 bytes in 64 KiB pieces makes 38 full pieces (2,490,368 bytes) and a last piece of
  // 9,632 bytes, which is what the std::min below produces.
  constexpr std::size_t kPiece = 64 * 1024;
  // Muting covers the whole timed loop, so trace lines from the encryption do not mix with the
  // benchmark report.
  QuietStdout quiet;
  for (auto _ : state) {
    // A new pending file each iteration, so the whole path from creating the file to naming it is
    // timed.
    PendingDataFile file(folder.path());
    EncryptingSink encryption(file);
    bool ok = true;
    for (std::size_t at = 0; at < plain.size() && ok; at += kPiece) {
      ok = encryption.Write(plain.data() + at, std::min(kPiece, plain.size() - at));
    }
    // Short-circuiting runs Finish only after every piece was written, and Commit only after
    // Finish succeeds. The break stops the loop after the first failure.
    if (!ok || !encryption.Finish() || !file.Commit("KZ-0-0100000000000000.dat")) {
      state.SkipWithError("encryption failed");
      break;
    }
    // Removing the committed file keeps the folder from filling up across iterations.
    boost::filesystem::remove(folder.path() / file.Name());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(BM_EncryptDataFile)->Unit(benchmark::kMillisecond);

// The same amount through EVP in one call: what the cipher alone costs.
void BM_OpenSslDesEde3Cbc(benchmark::State& state) {
  const std::vector<unsigned char> plain(kCipherBytes, 'p');
  // The extra 8 bytes hold padding: with EVP's default padding, input that is a multiple of 8
  // (here 312,500 blocks) gets one more full 8-byte block.
  std::vector<unsigned char> cipher(kCipherBytes + 8);
  const unsigned char key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const unsigned char iv[8] = {};
  // The context is made once and freed by the unique_ptr's deleter. EVP_EncryptInit_ex sets it up
  // again at the start of each iteration.
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int length = 0;
    int tail = 0;
    // The chain stops at the first call that does not return 1. Final writes the padding block
    // just after the length bytes that Update produced.
    if (EVP_EncryptInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher.data(), &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher.data() + length, &tail) != 1) {
      state.SkipWithError("EVP failed");
    }
    benchmark::DoNotOptimize(cipher.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(BM_OpenSslDesEde3Cbc)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dornaset::bench
