#include "datafile/Encryption.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>

#include "datafile/DataFileError.h"
#include "datafile/FailingSink.h"
#include "datafile/TestBytes.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::CountingBytes;
using test::FromHex;
using test::ReadFileBytes;
using test::TempDir;
using test::ToHex;

// Computed outside this code base (see the known answers of the data file cipher).
constexpr char kKnownKeyHex[] = "e593bef3722e8f55540df1e6df678160ac47640052b06d69";

constexpr char kSuccessTrace[] =
    "A hash object has been created. \n"
    "The password has been added to the hash. \n"
    "An encryption key is derived from the password hash. \n"
    "Memory has been allocated for the buffer. \n";

struct Encrypted {
  bool ok = false;
  std::string cipher;
  std::string trace;
};

// Writes `plain` through the encryption in pieces of `piece` bytes (all at
// once for 0) and finishes it.
Encrypted Encrypt(const std::string& plain, std::size_t piece = 0) {
  testing::internal::CaptureStdout();
  Encrypted result;
  StringSink cipher;
  {
    EncryptingSink encryption(cipher);
    bool written = true;
    if (piece == 0) piece = std::max<std::size_t>(plain.size(), 1);
    for (std::size_t at = 0; at < plain.size() && written; at += piece) {
      written = encryption.Write(plain.data() + at, std::min(piece, plain.size() - at));
    }
    result.ok = written && encryption.Finish();
  }
  result.trace = testing::internal::GetCapturedStdout();
  result.cipher = std::move(cipher.bytes);
  return result;
}

TEST(DataFileKey, MatchesKnownAnswers) {
  EXPECT_EQ(ToHex(DataFilePasswordHash()), "da825e1f601e98c61d4bf8ef9c2c2cc6");
  EXPECT_EQ(ToHex(DeriveDataFileKey()), kKnownKeyHex);
}

TEST(EncryptingSink, KnownAnswers) {
  struct Case {
    const char* name;
    std::string plain;
    std::size_t cipherSize;
    std::string head;  // first 16 bytes (or all of a shorter cipher), hex
    std::string tail;  // last 16 bytes, hex
  };
  const std::vector<Case> cases = {
      {"empty: one padding block", "", 8, "72c9b8f1cbeb0140", "72c9b8f1cbeb0140"},
      {"abc", "abc", 8, "de8e9c2d9b9ff6a9", "de8e9c2d9b9ff6a9"},
      {"1000 counting bytes", CountingBytes(1000), 1008, "387163b01f772ff9318aa5104c6eefc9",
       "8bc52668466545e2f4626ae205707de9"},
  };
  for (const Case& c : cases) {
    const Encrypted result = Encrypt(c.plain);
    EXPECT_TRUE(result.ok) << c.name;
    EXPECT_EQ(result.trace, kSuccessTrace) << c.name;
    const std::string& cipher = result.cipher;
    ASSERT_EQ(cipher.size(), c.cipherSize) << c.name;
    EXPECT_EQ(ToHex(cipher.substr(0, 16)), c.head) << c.name;
    EXPECT_EQ(ToHex(cipher.substr(cipher.size() - std::min<std::size_t>(16, cipher.size()))), c.tail) << c.name;
    EXPECT_EQ(DecryptDataFile(cipher), c.plain) << c.name;
  }
}

// However the bytes arrive (one at a time, in odd pieces, across the 64 KiB
// of one cipher call), the result is one continuous CBC stream, padded once
// at the very end, that OpenSSL's own command decrypts.
TEST(EncryptingSink, PiecesDoNotShowAndOpensslDecryptsTheResult) {
  TempDir dir;
  const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {7, 8},         {8, 16},        {999, 1000},    {1000, 1008},     {1001, 1008},
      {65535, 65536}, {65536, 65544}, {65537, 65544}, {131072, 131080}, {200003, 200008},
  };
  for (const auto& [plainSize, cipherSize] : sizes) {
    // Shift the pattern so no two blocks far apart are alike.
    const std::string plain = CountingBytes(plainSize + 13).substr(13);
    const Encrypted whole = Encrypt(plain);
    ASSERT_TRUE(whole.ok) << plainSize;
    EXPECT_EQ(whole.cipher.size(), cipherSize) << plainSize;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4097}, std::size_t{70000}}) {
      if (piece > plainSize || (piece == 1 && plainSize > 70000)) continue;
      const Encrypted pieces = Encrypt(plain, piece);
      EXPECT_TRUE(pieces.ok) << plainSize << " in pieces of " << piece;
      EXPECT_TRUE(pieces.cipher == whole.cipher) << plainSize << " in pieces of " << piece;
    }

    const fs::path target = dir.Write("cipher", whole.cipher);
    const fs::path decrypted = dir.path() / "decrypted";
    const std::string command = std::string("openssl enc -d -des-ede3-cbc -K ") + kKnownKeyHex +
                                " -iv 0000000000000000 -in '" + target.string() + "' -out '" + decrypted.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(ReadFileBytes(decrypted) == plain) << plainSize;
  }
}

// The sink below refuses the cipher text (a full disk): the failure is traced
// once, as code 174 and then 184 on one line, and nothing more is taken or
// traced, not even by Finish.
TEST(EncryptingSink, RefusedCipherTextTracesItsCodeOnce) {
  struct Case {
    const char* name;
    std::size_t plainSize;
    int failAt;
    int cipherWritesTaken;
  };
  const std::vector<Case> cases = {
      {"the first piece", 200000, 1, 0},
      {"a later piece", 200000, 2, 1},
      {"the padding at the end", 5, 1, 0},
  };
  for (const Case& c : cases) {
    test::FailingSink below(c.failAt);
    testing::internal::CaptureStdout();
    bool written = true;
    bool finished = false;
    bool afterwards = true;
    bool cipherFailed = true;
    {
      EncryptingSink encryption(below);
      const std::string plain = CountingBytes(c.plainSize);
      for (std::size_t at = 0; at < plain.size() && written; at += 65536) {
        written = encryption.Write(plain.data() + at, std::min<std::size_t>(65536, plain.size() - at));
      }
      finished = encryption.Finish();
      afterwards = encryption.Write("x", 1);
      cipherFailed = encryption.CipherFailed();
    }
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written && finished) << c.name;
    EXPECT_FALSE(afterwards) << c.name;
    EXPECT_FALSE(cipherFailed) << c.name;
    EXPECT_EQ(trace, std::string(kSuccessTrace) + "Error, 174Error, 184") << c.name;
    EXPECT_EQ(below.sizes.size(), static_cast<std::size_t>(c.cipherWritesTaken)) << c.name;
  }
}

TEST(EncryptingSink, NothingFollowsThePadding) {
  StringSink cipher;
  testing::internal::CaptureStdout();
  EncryptingSink encryption(cipher);
  ASSERT_TRUE(encryption.Write("abc", 3));
  ASSERT_TRUE(encryption.Finish());
  EXPECT_FALSE(encryption.Write("d", 1));
  EXPECT_FALSE(encryption.Finish());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kSuccessTrace);
  EXPECT_EQ(ToHex(cipher.bytes), "de8e9c2d9b9ff6a9");
}

// A front end may take the trace lines (to standard error, say); they keep
// their texts and their order, and standard output gets none of them.
TEST(EncryptionTrace, CanBeSentElsewhereAndBack) {
  std::string taken;
  SetEncryptionTrace([&taken](std::string_view text) { taken += text; });
  test::FailingSink refusing(1);
  testing::internal::CaptureStdout();
  {
    EncryptingSink encryption(refusing);
    EXPECT_FALSE(encryption.Write(CountingBytes(100).data(), 100));
  }
  SetEncryptionTrace({});
  const std::string onStdout = testing::internal::GetCapturedStdout();
  EXPECT_EQ(taken, std::string(kSuccessTrace) + "Error, 174Error, 184");
  EXPECT_EQ(onStdout, "");

  const Encrypted back = Encrypt("abc");
  EXPECT_EQ(back.trace, kSuccessTrace);
}

TEST(DecryptDataFile, RejectsWhatNoEncryptionGives) {
  struct Case {
    const char* name;
    std::string cipher;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", "", "encrypted length 0 is not a positive multiple of 8"},
      {"not whole blocks", std::string(9, 'x'), "encrypted length 9 is not a positive multiple of 8"},
      {"plain text", "KZ20KZ20", "wrong padding after decryption: not a data file, or encrypted under another key"},
  };
  for (const Case& c : cases) {
    try {
      (void)DecryptDataFile(c.cipher);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DataFileError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(DecryptDataFile, KnownEmptySoftwareFile) {
  EXPECT_EQ(ToHex(DecryptDataFile(FromHex("76cb621114e268f845d3a90ea29afd05aaba7bee002c5a5aa04880e2e6688067"
                                          "f8b4bdc2050829d8c490ca86b29d10d9c1559ff98a81bd9bd745be98b35f4d75"))),
            "044b5a3230142700000000000001680100000007312e302e302e310100000000105e5f05105e5f01000000"
            "0000000000000000004b5a3230454f46");
}

}  // namespace
}  // namespace dornaset
