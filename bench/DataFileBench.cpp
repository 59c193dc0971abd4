// Writing and encrypting the data files, with OpenSSL's own Triple-DES rate
// beside the file encryption for comparison.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <boost/filesystem/operations.hpp>

#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "datafile/Encryption.h"
#include "datafile/Kz20Writer.h"

namespace dornaset::bench {
namespace {

void BM_EncodeString(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(EncodeString(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeString)->Arg(12)->Arg(40)->Arg(300);

std::vector<SoftwareInfo> Packages(std::size_t count) {
  std::vector<SoftwareInfo> software(count);
  for (std::size_t i = 0; i < count; ++i) {
    software[i].installTime = 1600000000 + static_cast<std::int64_t>(i);
    software[i].name = "libpackage-name" + std::to_string(i);
    software[i].version = "1." + std::to_string(i % 90) + ".3-1+deb12u1";
  }
  return software;
}

void BM_WriteSoftwareFile(benchmark::State& state) {
  BenchFolder folder;
  const std::vector<SoftwareInfo> software = Packages(static_cast<std::size_t>(state.range(0)));
  FileHeader header;
  header.magic = "KZ20";
  const auto path = folder.path() / "plain";
  for (auto _ : state) {
    if (!WriteSoftwareFile(path, header, software)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(boost::filesystem::file_size(path)));
}
BENCHMARK(BM_WriteSoftwareFile)->Arg(60000)->Unit(benchmark::kMillisecond);

constexpr std::size_t kCipherBytes = 2500000;  // about the large folder's software file

void BM_EncryptFile(benchmark::State& state) {
  BenchFolder folder;
  const auto plain = folder.Write("plain", std::string(kCipherBytes, 'p'));
  const auto target = folder.path() / "cipher";
  QuietStdout quiet;
  for (auto _ : state) {
    if (!EncryptFile(plain, target)) state.SkipWithError("encryption failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(BM_EncryptFile)->Unit(benchmark::kMillisecond);

// The same amount through EVP in one call: what the cipher alone costs.
void BM_OpenSslDesEde3Cbc(benchmark::State& state) {
  const std::vector<unsigned char> plain(kCipherBytes, 'p');
  std::vector<unsigned char> cipher(kCipherBytes + 8);
  const unsigned char key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const unsigned char iv[8] = {};
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int length = 0;
    int tail = 0;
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
