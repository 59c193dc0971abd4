#include "datafile/Encryption.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <cstdlib>

#include "datafile/DataFileError.h"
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
  std::string trace;
};

Encrypted Encrypt(const fs::path& source, const fs::path& target) {
  testing::internal::CaptureStdout();
  Encrypted result;
  result.ok = EncryptFile(source, target);
  result.trace = testing::internal::GetCapturedStdout();
  return result;
}

unsigned Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(DataFileKey, MatchesKnownAnswers) {
  EXPECT_EQ(ToHex(DataFilePasswordHash()), "da825e1f601e98c61d4bf8ef9c2c2cc6");
  EXPECT_EQ(ToHex(DeriveDataFileKey()), kKnownKeyHex);
}

TEST(EncryptFile, KnownAnswers) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string plain;
    std::size_t cipherSize;
    std::string head;  // first 16 bytes (or all of a shorter cipher), hex
    std::string tail;  // last 16 bytes, hex
  };
  const std::vector<Case> cases = {
      {"empty source: one padding block", "", 8, "72c9b8f1cbeb0140", "72c9b8f1cbeb0140"},
      {"abc", "abc", 8, "de8e9c2d9b9ff6a9", "de8e9c2d9b9ff6a9"},
      {"1000 counting bytes", CountingBytes(1000), 1008, "387163b01f772ff9318aa5104c6eefc9",
       "8bc52668466545e2f4626ae205707de9"},
  };
  for (const Case& c : cases) {
    const fs::path source = dir.Write("plain", c.plain);
    const fs::path target = dir.path() / "cipher";
    const Encrypted result = Encrypt(source, target);
    EXPECT_TRUE(result.ok) << c.name;
    EXPECT_EQ(result.trace, kSuccessTrace) << c.name;
    const std::string cipher = ReadFileBytes(target);
    ASSERT_EQ(cipher.size(), c.cipherSize) << c.name;
    EXPECT_EQ(ToHex(cipher.substr(0, 16)), c.head) << c.name;
    EXPECT_EQ(ToHex(cipher.substr(cipher.size() - std::min<std::size_t>(16, cipher.size()))), c.tail) << c.name;
    EXPECT_EQ(DecryptDataFile(cipher), c.plain) << c.name;
  }
}

// The chunk boundaries (64,000 bytes, and the classic 1000) must not
// show in the result: one continuous CBC stream, padded once at the very end.
TEST(EncryptFile, SizesAroundChunksAndOpensslDecryptsThem) {
  TempDir dir;
  const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {7, 8},           {8, 16},          {999, 1000},      {1000, 1008},   {1001, 1008},
      {2000, 2008},     {2999, 3000},     {63999, 64000},   {64000, 64008}, {64001, 64008},
      {128000, 128008}, {128005, 128008}, {200003, 200008},
  };
  for (const auto& [plainSize, cipherSize] : sizes) {
    // Shift the pattern so no two chunks of one file are alike.
    std::string plain = CountingBytes(plainSize + 13).substr(13);
    const fs::path source = dir.Write("plain", plain);
    const fs::path target = dir.path() / "cipher";
    ASSERT_TRUE(Encrypt(source, target).ok) << plainSize;
    EXPECT_EQ(fs::file_size(target), cipherSize) << plainSize;

    const fs::path decrypted = dir.path() / "decrypted";
    const std::string command = std::string("openssl enc -d -des-ede3-cbc -K ") + kKnownKeyHex +
                                " -iv 0000000000000000 -in '" + target.string() + "' -out '" +
                                decrypted.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFileBytes(decrypted), plain) << plainSize;
  }
}

TEST(EncryptFile, TargetIsOwnerOnlyEvenWhenItExisted) {
  TempDir dir;
  const fs::path source = dir.Write("plain", "abc");
  const fs::path fresh = dir.path() / "fresh";
  const fs::path old = dir.Write("old", std::string(5000, 'x'));
  ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
  for (const fs::path& target : {fresh, old}) {
    ASSERT_TRUE(Encrypt(source, target).ok) << target;
    EXPECT_EQ(Mode(target), 0600u) << target;
    EXPECT_EQ(ToHex(ReadFileBytes(target)), "de8e9c2d9b9ff6a9") << target;
  }
}

TEST(EncryptFile, FailuresTraceTheirCodesAndLeaveNoTarget) {
  TempDir dir;
  const fs::path plain = dir.Write("plain", "abc");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    fs::path source;
    fs::path target;
    const char* errors;
  };
  const std::vector<Case> cases = {
      {"missing source", dir.path() / "missing", dir.path() / "t1", "Error, 140Error, 184"},
      {"source is a folder", dir.path() / "folder", dir.path() / "t2", "Error, 140Error, 184"},
      {"missing output folder", plain, dir.path() / "nowhere" / "t3", "Error, 174Error, 184"},
  };
  for (const Case& c : cases) {
    const Encrypted result = Encrypt(c.source, c.target);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.trace, std::string(kSuccessTrace) + c.errors) << c.name;
    EXPECT_FALSE(fs::exists(c.target)) << c.name;
  }
}

TEST(EncryptFile, TargetCutShortIsDetectedAndRemoved) {
  TempDir dir;
  const fs::path source = dir.Write("plain", CountingBytes(2500));
  const fs::path target = dir.path() / "cipher";
  testing::internal::CaptureStdout();
  // Two chunks fit under the limit, the third does not.
  const int status = test::RunWithFileSizeLimit(2200, [&] { return EncryptFile(source, target); });
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(trace, std::string(kSuccessTrace) + "Error, 174Error, 184");
  EXPECT_FALSE(fs::exists(target));
}

TEST(EncryptFile, SymbolicLinkAtTargetIsNotFollowed) {
  TempDir dir;
  const fs::path source = dir.Write("plain", "abc");
  const fs::path victim = dir.Write("victim", "keep");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(victim, link);
  EXPECT_FALSE(Encrypt(source, link).ok);
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  EXPECT_TRUE(fs::is_symlink(link));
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
  EXPECT_EQ(ToHex(DecryptDataFile(FromHex(
                "76cb621114e268f845d3a90ea29afd05aaba7bee002c5a5aa04880e2e6688067"
                "f8b4bdc2050829d8c490ca86b29d10d9c1559ff98a81bd9bd745be98b35f4d75"))),
            "044b5a3230142700000000000001680100000007312e302e302e310100000000105e5f05105e5f01000000"
            "0000000000000000004b5a3230454f46");
}

}  // namespace
}  // namespace dornaset
