#include "datafile/Encryption.h"

#include <boost/filesystem/operations.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "datafile/DataFileError.h"
#include "datafile/OwnerOnlyFile.h"

namespace dornaset {
namespace {

constexpr std::string_view kPassword = "QWMRTPLSHN";
// 64 of the classic 1000-byte chunks at once: the same cipher work with a
// sixty-fourth of the system calls. The chunking never
// shows in the result: the cipher context chains one chunk to the next.
constexpr std::size_t kChunkSize = std::size_t{64} * 1000;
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

// Scripts that drive the tool read these lines; their texts never change.
void TraceSuccess(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void TraceError(int code) {
  std::printf("Error, %d", code);
  std::fflush(stdout);
}

void TraceStep(bool succeeded, const char* line, int code) {
  if (succeeded) {
    TraceSuccess(line);
  } else {
    TraceError(code);
  }
}

// Where the chunk loop gives up: the step's code and then 184, on one line.
void TraceLoopFailure(int code) {
  TraceError(code);
  TraceError(184);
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

// Reads up to `capacity` bytes. `final` is set when the end of the source was
// reached before the chunk was full. False on a read error.
bool ReadChunk(int fd, unsigned char* buffer, std::size_t capacity, std::size_t& size, bool& final) {
  size = 0;
  final = false;
  while (size < capacity) {
    const ssize_t n = ::read(fd, buffer + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      final = true;
      return true;
    }
    size += static_cast<std::size_t>(n);
  }
  return true;
}

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const boost::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Encrypts the opened source into the opened target chunk by chunk; the
// cipher context carries the chaining from one chunk to the next.
bool EncryptChunks(EVP_CIPHER_CTX* cipher, bool keyReady, const ReadOnlyFile& source, OwnerOnlyFile& target,
                   unsigned char* plain, unsigned char* encrypted) {
  for (;;) {
    std::size_t size = 0;
    bool final = false;
    if (!ReadChunk(source.fd(), plain, kChunkSize, size, final) || (size == 0 && !final)) {
      TraceLoopFailure(140);
      return false;
    }
    int length = 0;
    if (!keyReady || EVP_EncryptUpdate(cipher, encrypted, &length, plain, static_cast<int>(size)) != 1) {
      TraceLoopFailure(155);
      return false;
    }
    if (final) {
      int tail = 0;
      if (EVP_EncryptFinal_ex(cipher, encrypted + length, &tail) != 1) {
        TraceLoopFailure(155);
        return false;
      }
      length += tail;
    }
    if (length == 0) {
      TraceLoopFailure(163);
      return false;
    }
    if (!target.WriteAll(encrypted, static_cast<std::size_t>(length))) {
      TraceLoopFailure(174);
      return false;
    }
    if (final) return true;
  }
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

bool EncryptFile(const boost::filesystem::path& source, const boost::filesystem::path& target) {
  const CipherContext cipher(EVP_CIPHER_CTX_new());
  if (!cipher) {
    TraceError(44);
    return false;
  }

  bool keyReady = false;
  {
    const DigestContext hash(EVP_MD_CTX_new());
    const bool created = hash && EVP_DigestInit_ex(hash.get(), EVP_md5(), nullptr) == 1;
    TraceStep(created, "A hash object has been created. \n", 61);

    const bool added = created && EVP_DigestUpdate(hash.get(), kPassword.data(), kPassword.size()) == 1;
    TraceStep(added, "The password has been added to the hash. \n", 74);

    Md5Digest digest{};
    unsigned int digestLength = 0;
    std::array<unsigned char, 24> key{};
    keyReady = added && EVP_DigestFinal_ex(hash.get(), digest.data(), &digestLength) == 1 &&
               digestLength == digest.size() && ExpandToKey(digest, key) &&
               EVP_EncryptInit_ex(cipher.get(), EVP_des_ede3_cbc(), nullptr, key.data(), kZeroIv) == 1;
    TraceStep(keyReady, "An encryption key is derived from the password hash. \n", 89);
    OPENSSL_cleanse(key.data(), key.size());
  }

  // Room for a plain chunk and its encryption; EVP may emit up to one block
  // more than it is given, and the final chunk adds the padding block.
  constexpr std::size_t kBufferSize = kChunkSize + kChunkSize + 2 * kBlockSize;
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer) {
    // Every later step needs the buffer; nothing has been created yet.
    TraceError(117);
    return false;
  }
  TraceSuccess("Memory has been allocated for the buffer. \n");

  const ReadOnlyFile input(source);
  if (input.fd() < 0) {
    TraceLoopFailure(140);
    return false;
  }
  OwnerOnlyFile output(target);
  if (!output.IsOpen()) {
    // Nothing was created, so nothing is removed: whatever stands at the
    // target (a symbolic link, a folder) is not this call's to delete.
    TraceLoopFailure(174);
    return false;
  }
  bool complete = EncryptChunks(cipher.get(), keyReady, input, output, buffer.get(), buffer.get() + kChunkSize);
  if (!output.Close() && complete) {
    TraceLoopFailure(174);
    complete = false;
  }
  if (!complete) boost::filesystem::remove(target);
  return complete;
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
