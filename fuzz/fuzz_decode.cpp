// Arbitrary bytes as a data file, three ways: as the plain KZ20 bytes
// (DecodeDataFile), as an encrypted file (DecodeEncryptedDataFile), and
// encrypted under the data-file key and printed by the CLI's decode
// (DecodeToJson). Only DataFileError may come out; whatever decodes must be
// written back to the very same bytes, and the CLI must agree with the
// decoder on what is a data file.
#include <boost/filesystem/path.hpp>

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "cli/DecodeJson.h"
#include "datafile/DataFileError.h"
#include "datafile/Encryption.h"
#include "datafile/Kz20Reader.h"
#include "datafile/Kz20Writer.h"

namespace dornaset::fuzz {
namespace {

// What the data-file encryption writes for these plain bytes, made here
// with EVP directly.
std::string Encrypt(std::string_view plain) {
  static const std::array<unsigned char, 24> key = DeriveDataFileKey();
  const unsigned char iv[8] = {};
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                &EVP_CIPHER_CTX_free);
  std::string cipher(plain.size() + 8, '\0');
  int length = 0;
  int tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key.data(), iv) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + length, &tail) != 1) {
    Fault("cannot encrypt with Triple DES");
  }
  cipher.resize(static_cast<std::size_t>(length + tail));
  return cipher;
}

bool Decodes(std::string_view plain, DecodedDataFile& decoded) {
  try {
    decoded = DecodeDataFile(plain);
    return true;
  } catch (const DataFileError&) {
    return false;
  }
}

}  // namespace
}  // namespace dornaset::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dornaset;
  using namespace dornaset::fuzz;
  const std::string_view bytes = AsText(data, size);

  try {
    (void)DecodeEncryptedDataFile(bytes);
  } catch (const DataFileError&) {
  }

  DecodedDataFile decoded;
  const bool decodes = Decodes(bytes, decoded);
  if (decodes) {
    StringSink again;
    const bool written = decoded.kind == DataFileKind::kHardware
                             ? WriteHardwareFile(again, decoded.header, decoded.record)
                             : WriteSoftwareFile(again, decoded.header, decoded.software);
    if (!written || again.bytes != bytes) Fault("a decoded file is not written back to the same bytes");
  }

  const std::string cipher = Encrypt(bytes);
  if (DecryptDataFile(cipher) != bytes) Fault("decryption does not give back the plain bytes");
  const boost::filesystem::path file = ScratchFolder() / "input.dat";
  WriteFileBytes(file, cipher);
  std::ostringstream out;
  std::ostringstream err;
  const bool printed = DecodeToJson(file, out, err);
  if (printed != decodes) Fault("decode and the decoder disagree on whether this is a data file");
  if (printed ? out.str().empty() || !err.str().empty() : err.str().empty()) Fault("decode printed the wrong stream");
  return 0;
}
