#pragma once

#include <boost/filesystem/path.hpp>

#include <array>
#include <string>
#include <string_view>

namespace dornaset {

/// The MD5 hash of the fixed password "QWMRTPLSHN" (its ten bytes, no terminator).
std::array<unsigned char, 16> DataFilePasswordHash();

/// The Triple-DES key of every data file: the MD5 hash of the fixed password
/// "QWMRTPLSHN", expanded to 24 bytes the way Windows' CryptDeriveKey derives
/// a Triple-DES key from a hash, so the server reads the files (MD5 of the
/// hash XOR-ed into 64 bytes of 0x36, then into 64 bytes of 0x5C; the first
/// 24 bytes of the two digests).
std::array<unsigned char, 24> DeriveDataFileKey();

/// Encrypts `source` into `target` with Triple DES (EDE, three keys) in CBC
/// mode, a zero IV and PKCS #5 padding: the target holds 8 * (L / 8 + 1) bytes
/// for a source of L bytes. The source is read in chunks of 64,000 bytes.
///
/// Each step writes its trace line to standard output, exactly as operators
/// and their scripts know them: "A hash object has been created. \n", "The
/// password has been added to the hash. \n", "An encryption key is derived
/// from the password hash. \n", "Memory has been allocated for the buffer. \n"
/// on success, and "Error, <code>" without a line end on failure, followed by
/// "Error, 184" when the failure ends the chunk loop (140 a source that cannot
/// be opened or read, 155 an encryption failure, 163 no encrypted bytes, 174
/// a target that cannot be created or written).
///
/// The target is created owner-only (0600). Returns true only when the whole
/// encryption reached the target; on failure a target this call created is
/// removed, so no partial data file is ever left for the upload. A target that
/// cannot be removed then is thrown as boost::filesystem::filesystem_error.
[[nodiscard]] bool EncryptFile(const boost::filesystem::path& source, const boost::filesystem::path& target);

/// The plain bytes of an encrypted data file. Throws DataFileError when the
/// length is not a positive multiple of 8 or the padding is wrong (not a data
/// file, or one encrypted under another key).
std::string DecryptDataFile(std::string_view cipher);

}  // namespace dornaset
