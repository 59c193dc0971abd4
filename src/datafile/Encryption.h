#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "datafile/ByteSink.h"

namespace dornaset {

/// The MD5 hash of the fixed password "QWMRTPLSHN" (its ten bytes, no terminator).
std::array<unsigned char, 16> DataFilePasswordHash();

/// The Triple-DES key of every data file: the MD5 hash of the fixed password
/// "QWMRTPLSHN", expanded to 24 bytes the way Windows' CryptDeriveKey derives
/// a Triple-DES key from a hash, so the server reads the files (MD5 of the
/// hash XOR-ed into 64 bytes of 0x36, then into 64 bytes of 0x5C; the first
/// 24 bytes of the two digests).
std::array<unsigned char, 24> DeriveDataFileKey();

/// Where the encryption's trace lines go: each piece of text as it is made,
/// exactly as operators and their scripts know it. By default (and after an
/// empty function) they go to standard output; a front end may send them
/// elsewhere, or nowhere. Process-wide; the lines of two encryptions running
/// at once never mix within a piece.
void SetEncryptionTrace(std::function<void(std::string_view text)> trace);

/// Enciphers every byte written to it with Triple DES (EDE, three keys) in CBC
/// mode, a zero IV and PKCS #5 padding, and passes the cipher text on to
/// `next` as it is made, in pieces of about 64 KiB, so neither the
/// plain nor the cipher text is ever held whole. After `Finish` `next` has
/// received 8 * (L / 8 + 1) bytes for L bytes written.
///
/// The construction traces "A hash object has been created. \n", "The
/// password has been added to the hash. \n", "An encryption key is derived
/// from the password hash. \n" and "Memory has been allocated for the
/// buffer. \n", or "Error, <code>" without a line end for a step that failed
/// (44 no cipher context, 61, 74, 89 for the three key steps, 117 no buffer).
/// The first failure after that traces its code and then "Error, 184": 155
/// an encryption failure (no key included), 163 no cipher text at the end,
/// 174 `next` did not take the cipher text. A sink that failed takes nothing
/// more and traces nothing more.
class EncryptingSink : public ByteSink {
 public:
  explicit EncryptingSink(ByteSink& next);
  ~EncryptingSink() override;
  EncryptingSink(const EncryptingSink&) = delete;
  EncryptingSink& operator=(const EncryptingSink&) = delete;

  [[nodiscard]] bool Write(const void* data, std::size_t size) override;

  /// Enciphers the last block with its padding and passes it on. True when
  /// every byte written reached `next` enciphered. Call once, after the last write.
  [[nodiscard]] bool Finish();

  /// Whether the sink failed on its own (no key, OpenSSL refused) rather than
  /// because `next` did not take the cipher text.
  bool CipherFailed() const { return cipherFailed_; }

 private:
  bool Fail(int code, bool cipherFault);

  ByteSink& next_;
  struct Cipher;
  std::unique_ptr<Cipher> cipher_;
  bool failed_ = false;
  bool cipherFailed_ = false;
};

/// The plain bytes of an encrypted data file. Throws DataFileError when the
/// length is not a positive multiple of 8 or the padding is wrong (not a data
/// file, or one encrypted under another key).
std::string DecryptDataFile(std::string_view cipher);

}  // namespace dornaset
