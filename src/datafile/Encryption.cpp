#include "datafile/Encryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "datafile/DataFileError.h"

namespace dornaset {
namespace {

constexpr std::string_view kPassword = "QWMRTPLSHN";
// The largest piece enciphered at once, as large as the KZ20 writer's chunks,
// so each chunk is one cipher call and one write. The pieces never show in
// the result: the cipher context chains one piece to the next.
constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
constexpr std::size_t kBlockSize = 8;
constexpr unsigned char kZeroIv[kBlockSize] = {};

using Md5Digest = std::array<unsigned char, 16>;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::mutex traceMutex;
std::function<void(std::string_view)> traceTarget;  // empty: standard output

// Scripts that drive the tool read these lines; their texts never change.
void Trace(std::string_view text) {
  const std::lock_guard<std::mutex> lock(traceMutex);
  if (traceTarget) {
    traceTarget(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void TraceError(int code) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "Error, %d", code);
  Trace(std::string_view(text, static_cast<std::size_t>(length)));
}

void TraceStep(bool succeeded, std::string_view line, int code) {
  if (succeeded) {
    Trace(line);
  } else {
    TraceError(code);
  }
}

bool Md5(const unsigned char* data, std::size_t size, Md5Digest& digest) {
  unsigned int length = 0;
  return EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) == 1 && length == digest.size();
}

// The Windows derivation of a 3DES key from an MD5 hash: each half of the
// 32-byte result is the MD5 of the hash XOR-ed into a 64-byte pad.
bool ExpandToKey(const Md5Digest& hash, std::array<unsigned char, 24>& key) {
  std::array<unsigned char, 64> inner;
  std::array<unsigned char, 64> outer;
  inner.fill(0x36);
  outer.fill(0x5C);
  for (std::size_t i = 0; i < hash.size(); ++i) {
    inner[i] ^= hash[i];
    outer[i] ^= hash[i];
  }
  Md5Digest first{};
  Md5Digest second{};
  if (!Md5(inner.data(), inner.size(), first) || !Md5(outer.data(), outer.size(), second)) return false;
  std::copy(first.begin(), first.end(), key.begin());
  std::copy(second.begin(), second.begin() + 8, key.begin() + 16);
  return true;
}

}  // namespace

std::array<unsigned char, 16> DataFilePasswordHash() {
  Md5Digest hash{};
  if (!Md5(reinterpret_cast<const unsigned char*>(kPassword.data()), kPassword.size(), hash)) {
    throw std::runtime_error("MD5 is not available from OpenSSL");
  }
  return hash;
}

std::array<unsigned char, 24> DeriveDataFileKey() {
  std::array<unsigned char, 24> key{};
  if (!ExpandToKey(DataFilePasswordHash(), key)) throw std::runtime_error("MD5 is not available from OpenSSL");
  return key;
}

void SetEncryptionTrace(std::function<void(std::string_view text)> trace) {
  const std::lock_guard<std::mutex> lock(traceMutex);
  traceTarget = std::move(trace);
}

struct EncryptingSink::Cipher {
  CipherContext context;
  bool keyReady = false;
  std::unique_ptr<unsigned char[]> buffer;
};

EncryptingSink::EncryptingSink(ByteSink& next) : next_(next), cipher_(std::make_unique<Cipher>()) {
  cipher_->context.reset(EVP_CIPHER_CTX_new());
  if (!cipher_->context) {
    TraceError(44);
    failed_ = cipherFailed_ = true;
    return;
  }

  {
    const DigestContext hash(EVP_MD_CTX_new());
    const bool created = hash && EVP_DigestInit_ex(hash.get(), EVP_md5(), nullptr) == 1;
    TraceStep(created, "A hash object has been created. \n", 61);

    const bool added = created && EVP_DigestUpdate(hash.get(), kPassword.data(), kPassword.size()) == 1;
    TraceStep(added, "The password has been added to the hash. \n", 74);

    Md5Digest digest{};
    unsigned int digestLength = 0;
    std::array<unsigned char, 24> key{};
    cipher_->keyReady =
        added && EVP_DigestFinal_ex(hash.get(), digest.data(), &digestLength) == 1 && digestLength == digest.size() &&
        ExpandToKey(digest, key) &&
        EVP_EncryptInit_ex(cipher_->context.get(), EVP_des_ede3_cbc(), nullptr, key.data(), kZeroIv) == 1;
    TraceStep(cipher_->keyReady, "An encryption key is derived from the password hash. \n", 89);
    OPENSSL_cleanse(key.data(), key.size());
  }

  // A piece's encryption: EVP may emit up to one block more than it is
  // given, and the end adds the padding block.
  cipher_->buffer.reset(new (std::nothrow) unsigned char[kChunkSize + 2 * kBlockSize]);
  if (!cipher_->buffer) {
    // Every later step needs the buffer.
    TraceError(117);
    failed_ = cipherFailed_ = true;
    return;
  }
  Trace("Memory has been allocated for the buffer. \n");
}

EncryptingSink::~EncryptingSink() {
  // The chaining state is derived from the key; it does not outlive the sink.
  if (cipher_->buffer) OPENSSL_cleanse(cipher_->buffer.get(), kChunkSize + 2 * kBlockSize);
}

bool EncryptingSink::Fail(int code, bool cipherFault) {
  // Where the encryption gives up: the step's code and then 184, on one line.
  TraceError(code);
  TraceError(184);
  failed_ = true;
  cipherFailed_ = cipherFault;
  return false;
}

bool EncryptingSink::Write(const void* data, std::size_t size) {
  if (failed_) return false;
  const auto* plain = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const std::size_t piece = std::min(size, kChunkSize);
    int length = 0;
    if (!cipher_->keyReady || EVP_EncryptUpdate(cipher_->context.get(), cipher_->buffer.get(), &length, plain,
                                                static_cast<int>(piece)) != 1) {
      return Fail(155, true);
    }
    // Less than a block gives nothing yet; the context keeps it for the next piece.
    if (length > 0 && !next_.Write(cipher_->buffer.get(), static_cast<std::size_t>(length))) return Fail(174, false);
    plain += piece;
    size -= piece;
  }
  return true;
}

bool EncryptingSink::Finish() {
  if (failed_) return false;
  int length = 0;
  if (!cipher_->keyReady || EVP_EncryptFinal_ex(cipher_->context.get(), cipher_->buffer.get(), &length) != 1) {
    return Fail(155, true);
  }
  if (length == 0) return Fail(163, true);
  if (!next_.Write(cipher_->buffer.get(), static_cast<std::size_t>(length))) return Fail(174, false);
  failed_ = true;  // nothing more may follow the padding
  return true;
}

std::string DecryptDataFile(std::string_view cipher) {
  if (cipher.empty() || cipher.size() % kBlockSize != 0) {
    throw DataFileError("encrypted length " + std::to_string(cipher.size()) + " is not a positive multiple of 8");
  }
  if (cipher.size() > static_cast<std::size_t>(INT_MAX) - kBlockSize) {
    throw DataFileError("encrypted length " + std::to_string(cipher.size()) + " is too large for a data file");
  }
  const CipherContext context(EVP_CIPHER_CTX_new());
  const std::array<unsigned char, 24> key = DeriveDataFileKey();
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key.data(), kZeroIv) != 1) {
    throw std::runtime_error("Triple DES is not available from OpenSSL");
  }
  std::string plain(cipher.size() + kBlockSize, '\0');
  int length = 0;
  int tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptUpdate(context.get(), out, &length, reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &tail) != 1) {
    throw DataFileError("wrong padding after decryption: not a data file, or encrypted under another key");
  }
  plain.resize(static_cast<std::size_t>(length + tail));
  return plain;
}

}  // namespace dornaset
