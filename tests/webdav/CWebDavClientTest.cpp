/*
 * Tests the WebDAV client against live Apache and nginx servers, including TLS, client-certificate
 * and proxy setups, and against a canned server that returns one fixed reply. Live tests create a
 * ServerFolder, write files through its local path and address them through its remote path, so
 * what the client reports can be compared with the file system. Canned tests feed multistatus
 * replies real servers do not produce, and they also check the single request line sent. After
 * each call LastError is compared with an expected "METHOD path: reason" text, where the path
 * carries the /SPOOL root.
 */
#include "webdav/CWebDavClient.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"
#include "webdav/CannedHttpServer.h"
#include "webdav/DavServers.h"

namespace dornaset {
namespace {
namespace fs = boost::filesystem;
using test::DavServer;
using test::ServerFolder;

// Every byte value, several times over, so a transfer that mangles, drops
// or reorders bytes cannot go unnoticed.
std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Byte i is (7i + i/256) mod 256. Because 7 is odd, each run of 256 bytes holds every value
    // once, and the run number shifts the pattern: i=1 gives 7, i=256 gives 1 and i=257 gives 8. A
    // block moved between runs therefore changes its bytes.
    bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  }
  return bytes;
}

// rfind from position 0 can only match at the start. An empty prefix always matches, so cases
// expecting no error pass this check whatever LastError holds.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The map comes by value, so a case changes one option without touching the shared base.
KeyValueMap WithOption(KeyValueMap options, const std::string& key, const std::string& value) {
  options[key] = value;
  return options;
}

TEST(CWebDavClientTest, OptionsMissingFromTheMapReadAsEmpty) {
  // The unknown "unrelated" key must be dropped, and every known key missing from the input must
  // appear with an empty value, eleven keys in all.
  const CWebDavClient client({{"webdav_hostname", "http://127.0.0.1"}, {"unrelated", "x"}});
  const KeyValueMap expected = {
      {"webdav_hostname", "http://127.0.0.1"},
      {"webdav_root", ""},
      {"webdav_username", ""},
      {"webdav_password", ""},
      {"proxy_hostname", ""},
      {"proxy_username", ""},
      {"proxy_password", ""},
      {"cert_path", ""},
      {"key_path", ""},
      {"tls_ca_file", ""},
      {"tls_pinned_key", ""},
  };
  EXPECT_EQ(client.Options(), expected);
}

TEST(CWebDavClientTest, OptionsKeepEveryValueGiven) {
  const KeyValueMap given = {
      {"webdav_hostname", "https://h:1"}, {"webdav_root", "/SPOOL/"},      {"webdav_username", "u"},
      {"webdav_password", "p"},           {"proxy_hostname", "ph"},        {"proxy_username", "pu"},
      {"proxy_password", "pp"},           {"cert_path", "c.pem"},          {"key_path", "k.pem"},
      {"tls_ca_file", "ca.pem"},          {"tls_pinned_key", "sha256//x"},
  };
  // Values come back exactly as given, including the root's case and slashes and the pin text.
  EXPECT_EQ(CWebDavClient(given).Options(), given);
}

// A distinctive text, so finding it anywhere in LastError shows the password reached an error
// message.
constexpr char kWrongPassword[] = "Not-The-Pw-4711";

struct CheckCase {
  std::string label;
  KeyValueMap options;
  std::string path;
  // Whether Check should return true.
  bool reachable;
  std::string error;  // exact when it ends with the HTTP status, else the start
};

TEST(CWebDavClientTest, CheckTellsWhetherTheResourceAnswersWithTheseCredentials) {
  // A port nothing listens on, for the refused-connection case.
  const test::ClosedPort closed;
  const KeyValueMap apache = test::ClientOptions(test::ApacheHttp());
  const KeyValueMap nginx = test::ClientOptions(test::Nginx());
  // Empty when the setting is not given; the check for it at the end of the loop is then skipped.
  const std::string password = test::ServerSetting("DORNASET_DAV_PASSWORD");
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.port());
  const CheckCase cases[] = {
      {"apache http", apache, "/", true, ""},
      {"apache https", test::ClientOptions(test::ApacheHttps()), "/", true, ""},
      {"nginx", nginx, "/", true, ""},
      {"apache wrong password", WithOption(apache, "webdav_password", kWrongPassword), "/", false,
       "PROPFIND /SPOOL/: HTTP 401"},
      {"nginx wrong password", WithOption(nginx, "webdav_password", kWrongPassword), "/", false,
       "PROPFIND /SPOOL/: HTTP 401"},
      {"apache without user", WithOption(apache, "webdav_username", ""), "/", false, "PROPFIND /SPOOL/: HTTP 401"},
      {"no SPOOL folder", test::ClientOptions(test::ApacheWithoutSpool()), "/", false, "PROPFIND /SPOOL/: HTTP 404"},
      {"missing folder", apache, "/no such folder/", false, "PROPFIND /SPOOL/no%20such%20folder/: HTTP 404"},
      {"nothing listens", WithOption(apache, "webdav_hostname", closedUrl), "/", false, "PROPFIND /SPOOL/: "},
      {"not HTTP", WithOption(apache, "webdav_hostname", "file://"), "/etc", false, "PROPFIND /SPOOL/etc: "},
      {"TLS to a plain port", WithOption(apache, "webdav_hostname", "https" + apache.at("webdav_hostname").substr(4)),
       "/", false, "PROPFIND /SPOOL/: "},
  };
  for (const CheckCase& c : cases) {
    CWebDavClient client(c.options);
    EXPECT_EQ(client.Check(c.path), c.reachable) << c.label << ": " << client.LastError();
    // HTTP answers and successes are compared exactly. Other failures are compared only by prefix,
    // because this test does not pin their reason text, and they must still carry some reason
    // after the prefix.
    if (c.error.find("HTTP ") != std::string::npos || c.error.empty()) {
      EXPECT_EQ(client.LastError(), c.error) << c.label;
    } else {
      EXPECT_TRUE(StartsWith(client.LastError(), c.error)) << c.label << ": " << client.LastError();
      EXPECT_GT(client.LastError().size(), c.error.size()) << c.label << ": the reason is missing";
    }
    // Neither the configured password nor the wrong one may appear in any error text.
    if (!password.empty()) {
      EXPECT_EQ(client.LastError().find(password), std::string::npos) << c.label;
    }
    EXPECT_EQ(client.LastError().find(kWrongPassword), std::string::npos) << c.label;
  }
}

// Real servers: folders and files as Apache (lp1: prefix, lower-case
// percent-encoding) and nginx (displayname, upper-case) describe them.
class CWebDavClientServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Maps the test parameter to a server helper; any name other than the two Apache ones gives
  // nginx.
  static DavServer Server() {
    const std::string& name = GetParam();
    return name == "ApacheHttp" ? test::ApacheHttp() : name == "ApacheHttps" ? test::ApacheHttps() : test::Nginx();
  }
};

TEST_P(CWebDavClientServerTest, InfoAndIsDirectoryTellFoldersFromFiles) {
  const DavServer server = Server();
  // Stops before ServerFolder when the helper returns a server without a root folder.
  ASSERT_FALSE(server.root.empty());
  // ServerFolder pairs a local directory with the remote path under which the server shows it.
  const ServerFolder folder(server);
  const std::string odd =
      "\xC3\x9Cn\xC3\xAF c\xC3\xB6"
      "d\xC3\xA9";  // "Ünï cödé"
  fs::create_directory(folder.local() / odd);
  {
    fs::ofstream(folder.local() / "KZ-a.dat", std::ios::binary) << "12345";
    fs::ofstream(folder.local() / odd / "caf\xC3\xA9 x.dat", std::ios::binary) << "1234567";
  }
  CWebDavClient client(test::ClientOptions(server));

  // The trailing "/" asks about the folder itself; both servers must report the type as
  // D:collection whatever prefix their reply used.
  const KeyValueMap dir = client.Info(folder.remote() + "/");
  EXPECT_EQ(Lookup(dir, "type"), "D:collection") << client.LastError();
  EXPECT_FALSE(Lookup(dir, "modified").empty());
  EXPECT_TRUE(client.IsDirectory(folder.remote() + "/"));
  EXPECT_TRUE(client.IsDirectory(folder.remote() + "/" + odd + "/")) << client.LastError();

  const KeyValueMap file = client.Info(folder.remote() + "/KZ-a.dat");
  // Size is the byte count as text, since five bytes were written; a file's type is empty.
  EXPECT_EQ(Lookup(file, "size"), "5") << client.LastError();
  EXPECT_EQ(Lookup(file, "type"), "");
  EXPECT_FALSE(client.IsDirectory(folder.remote() + "/KZ-a.dat"));
  // A space and non-ASCII letters in both the folder name and the file name must still lead to the
  // file.
  EXPECT_EQ(Lookup(client.Info(folder.remote() + "/" + odd + "/caf\xC3\xA9 x.dat"), "size"), "7") << client.LastError();

  // A missing path gives an empty map, with the 404 and the full /SPOOL path in LastError.
  EXPECT_TRUE(client.Info(folder.remote() + "/missing/").empty());
  EXPECT_EQ(client.LastError(), "PROPFIND /SPOOL" + folder.remote() + "/missing/: HTTP 404");
  EXPECT_FALSE(client.IsDirectory(folder.remote() + "/missing/"));
}

TEST_P(CWebDavClientServerTest, MakeDirectoryCreatesOnceAndNeedsTheParent) {
  const DavServer server = Server();
  ASSERT_FALSE(server.root.empty());
  const ServerFolder folder(server);
  CWebDavClient client(test::ClientOptions(server));

  // The server's HTML replies to MKCOL must not leak onto standard output.
  ::testing::internal::CaptureStdout();
  // The first call creates the folder. The second finds it there and still reports success. The
  // third fails because its parent does not exist.
  const bool made = client.MakeDirectory(folder.remote() + "/20261207_09");
  const bool madeAgain = client.MakeDirectory(folder.remote() + "/20261207_09");
  const bool orphan = client.MakeDirectory(folder.remote() + "/absent/20261207_09");
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_TRUE(made) << client.LastError();
  EXPECT_TRUE(fs::is_directory(folder.local() / "20261207_09"));
  EXPECT_TRUE(madeAgain);
  EXPECT_FALSE(orphan);
  // The server answers 409 for the missing parent, and the requested path gains a trailing "/" in
  // the MKCOL line.
  EXPECT_EQ(client.LastError(), "MKCOL /SPOOL" + folder.remote() + "/absent/20261207_09/: HTTP 409");
  EXPECT_FALSE(fs::exists(folder.local() / "absent"));
  EXPECT_EQ(printed, "");

  // Logged requests are checked only for servers whose access log the helpers can read.
  if (!server.accessLog.empty()) {
    // One MKCOL, with the folder's trailing "/": the second call found the folder.
    const auto mkcols = test::LoggedRequests(server, "MKCOL /SPOOL" + folder.remote() + "/20261207_09");
    // The search text has no trailing slash, so a MKCOL sent without one would also be counted.
    ASSERT_EQ(mkcols.size(), 1u);
    EXPECT_NE(mkcols[0].find("MKCOL /SPOOL" + folder.remote() + "/20261207_09/ HTTP/1.1"), std::string::npos)
        << mkcols[0];
  }
}

TEST_P(CWebDavClientServerTest, UploadFileStoresTheBytesUnchanged) {
  const DavServer server = Server();
  ASSERT_FALSE(server.root.empty());
  const ServerFolder folder(server);
  const test::TempDir local;
  CWebDavClient client(test::ClientOptions(server));

  struct Case {
    std::string name;
    std::size_t size;
  };
  // The 300000 bytes cover many 256-byte runs of the payload, the zero-byte case must still create
  // the file, and the single byte goes under a name with a space and a non-ASCII letter.
  const Case cases[] = {{"KZ-12-01HW.dat", 300000}, {"KZ-empty.dat", 0}, {"KZ caf\xC3\xA9 1.dat", 1}};
  for (const Case& c : cases) {
    const std::string bytes = Payload(c.size);
    const fs::path source = local.Write(c.name, bytes);
    fs::ifstream in(source, std::ios::binary);
    // Starting at -1 lets the empty case prove that the progress callback ran at least once,
    // reporting 0 of 0.
    std::int64_t lastSent = -1;
    std::int64_t lastTotal = -1;
    const bool stored =
        client.UploadFile(folder.remote() + "/" + c.name, in, [&](std::int64_t sent, std::int64_t total) {
          lastSent = sent;
          lastTotal = total;
        });
    EXPECT_TRUE(stored) << c.name << ": " << client.LastError();
    // The client must leave the caller's stream open.
    EXPECT_TRUE(in.is_open()) << c.name;
    EXPECT_EQ(test::ReadFileBytes(folder.local() / c.name), bytes) << c.name;
    EXPECT_TRUE(fs::exists(folder.local() / c.name)) << c.name;
    EXPECT_EQ(lastSent, static_cast<std::int64_t>(c.size)) << c.name;
    EXPECT_EQ(lastTotal, static_cast<std::int64_t>(c.size)) << c.name;
  }

  if (!server.accessLog.empty()) {
    // Zero bytes still make a PUT; the name's space and "é" travel percent-encoded.
    EXPECT_EQ(test::LoggedRequests(server, "PUT /SPOOL" + folder.remote() + "/KZ-empty.dat ").size(), 1u);
    EXPECT_EQ(test::LoggedRequests(server, "PUT /SPOOL" + folder.remote() + "/KZ%20caf%C3%A9%201.dat ").size(), 1u);
  }
}

TEST_P(CWebDavClientServerTest, UploadFileOfAnUnreadableStreamSendsNothing) {
  const DavServer server = Server();
  ASSERT_FALSE(server.root.empty());
  const ServerFolder folder(server);
  const test::TempDir local;
  CWebDavClient client(test::ClientOptions(server));

  // Opening a file that does not exist leaves the stream failed; the upload must stop before any
  // PUT and say why.
  fs::ifstream missing(local.path() / "gone.dat", std::ios::binary);
  EXPECT_FALSE(client.UploadFile(folder.remote() + "/KZ-gone.dat", missing));
  EXPECT_EQ(client.LastError(), "PUT /SPOOL" + folder.remote() + "/KZ-gone.dat: cannot read the local file");
  EXPECT_FALSE(fs::exists(folder.local() / "KZ-gone.dat"));
}

// Names each instance after its parameter instead of its index.
INSTANTIATE_TEST_SUITE_P(RealServers, CWebDavClientServerTest, ::testing::Values("ApacheHttp", "ApacheHttps", "Nginx"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(CWebDavClientTest, UploadFileRefusedByTheServerFailsWithItsStatus) {
  const DavServer server = test::ApacheHttp();
  ASSERT_FALSE(server.root.empty());
  const ServerFolder folder(server);
  // A name starting with the prefix the server setup refuses; the expected answer is 403 and no
  // file.
  const std::string name = test::ServerSetting("DORNASET_APACHE_REFUSED_PREFIX") + "-1.dat";
  CWebDavClient client(test::ClientOptions(server));

  // Any std::istream is accepted as the source, not only a file stream.
  std::istringstream in("data");
  EXPECT_FALSE(client.UploadFile(folder.remote() + "/" + name, in));
  EXPECT_EQ(client.LastError(), "PUT /SPOOL" + folder.remote() + "/" + name + ": HTTP 403");
  EXPECT_FALSE(fs::exists(folder.local() / name));
}

TEST(CWebDavClientTest, ProxyIsUsedOnlyWithAHostAndAUserForAPassword) {
  const test::ClosedPort closed;
  const std::string proxy = "127.0.0.1:" + test::ServerSetting("DORNASET_PROXY_PORT");
  const std::string deadProxy = "127.0.0.1:" + std::to_string(closed.port());
  const std::string user = test::ServerSetting("DORNASET_PROXY_USER");
  const std::string password = test::ServerSetting("DORNASET_PROXY_PASSWORD");
  struct Case {
    std::string label, host, user, password;
    bool reachable;
  };
  // A proxy is used only when its host is set, and its password is sent only with a user. The dead
  // proxy shows which way each case went: reaching the server past it means it was skipped, and
  // failing means it was used.
  const Case cases[] = {
      {"through the proxy", proxy, user, password, true},
      {"proxy refuses the password", proxy, user, "wrong", false},
      {"user alone gets no password to the proxy", proxy, user, "", false},
      {"no host, so no proxy", "", user, password, true},
      {"password without user, so no proxy", deadProxy, "", password, true},
      {"host alone is used", deadProxy, "", "", false},
  };
  const KeyValueMap base = test::ClientOptions(test::ApacheHttp());
  for (const Case& c : cases) {
    KeyValueMap options = base;
    options["proxy_hostname"] = c.host;
    options["proxy_username"] = c.user;
    options["proxy_password"] = c.password;
    CWebDavClient client(options);
    EXPECT_EQ(client.Check("/"), c.reachable) << c.label << ": " << client.LastError();
    // The real proxy password must not appear in any error.
    EXPECT_EQ(client.LastError().find(password), std::string::npos) << c.label;
  }
}

TEST(CWebDavClientTest, ClientCertificateIsSentOnlyWhenBothFilesCanBeRead) {
  const std::string cert = test::ServerSetting("DORNASET_CLIENT_CERT");
  const std::string key = test::ServerSetting("DORNASET_CLIENT_KEY");
  struct Case {
    std::string label, cert, key;
    bool reachable;
  };
  // Only a readable certificate with its key satisfies the server; a missing key or an absent
  // certificate file counts the same as none.
  const Case cases[] = {
      {"certificate and key", cert, key, true},
      {"no certificate", "", "", false},
      {"key missing", cert, "", false},
      {"certificate file absent", cert + ".absent", key, false},
  };
  const KeyValueMap base = test::ClientOptions(test::ApacheClientCert());
  for (const Case& c : cases) {
    KeyValueMap options = base;
    options["cert_path"] = c.cert;
    options["key_path"] = c.key;
    CWebDavClient client(options);
    EXPECT_EQ(client.Check("/"), c.reachable) << c.label << ": " << client.LastError();
    // Each refusal must still be reported as a failed PROPFIND of the root.
    if (!c.reachable) {
      EXPECT_TRUE(StartsWith(client.LastError(), "PROPFIND /SPOOL/: ")) << c.label << ": " << client.LastError();
    }
  }
}

TEST(CWebDavClientTest, HttpsReachesOnlyAServerThatProvesItself) {
  const DavServer https = test::ApacheHttps();
  const std::string serverCert = test::ServerSetting("DORNASET_SERVER_CERT");
  const std::string testCa = test::ServerSetting("DORNASET_TEST_CA_CERT");
  KeyValueMap base = test::ClientOptions(https);
  // Without tls_ca_file the client relies on the system's CA store, which must not accept this
  // self-signed certificate.
  base.erase("tls_ca_file");

  std::string pin;
  {
    CWebDavClient client(base);
    // FetchServerKey must succeed even though verification fails, and it must return the same pin
    // that KeyPinOf computes from the server's certificate file.
    ASSERT_TRUE(client.FetchServerKey(pin)) << client.LastError();
    EXPECT_EQ(pin, test::KeyPinOf(serverCert));
    EXPECT_FALSE(client.VerifyServer()) << "a self-signed certificate passed the system's CA store";
  }
  // A well-formed pin of a different key, so the mismatch case fails on the key and not on the
  // text.
  const std::string otherPin = test::KeyPinOf(testCa);
  struct Case {
    std::string label, caFile, pinnedKey;
    bool reachable;
  };
  // A named CA file that cannot be read trusts nothing, and a matching pin is enough without any
  // CA file.
  const Case cases[] = {
      {"the system's CA store", "", "", false},
      {"a CA file that did not sign it", testCa, "", false},
      {"its own certificate as the CA file", serverCert, "", true},
      {"a missing CA file: nothing is trusted", serverCert + ".absent", "", false},
      {"its key pinned", "", pin, true},
      {"another key pinned", "", otherPin, false},
  };
  for (const Case& c : cases) {
    KeyValueMap options = base;
    options["tls_ca_file"] = c.caFile;
    options["tls_pinned_key"] = c.pinnedKey;
    CWebDavClient client(options);
    EXPECT_EQ(client.Check("/"), c.reachable) << c.label << ": " << client.LastError();
    // VerifyServer must agree with Check in every case.
    EXPECT_EQ(client.VerifyServer(), c.reachable) << c.label << ": " << client.LastError();
  }
}

TEST(CWebDavClientTest, StatTellsAbsentFromPresentWithItsSize) {
  // Stat is checked on plain Apache and on nginx only.
  for (const DavServer& server : {test::ApacheHttp(), test::Nginx()}) {
    SCOPED_TRACE(server.name);
    ASSERT_FALSE(server.root.empty());
    const ServerFolder folder(server);
    fs::ofstream(folder.local() / "KZ-a.dat", std::ios::binary) << "12345";
    CWebDavClient client(test::ClientOptions(server));
    const CWebDavClient::RemoteEntry file = client.Stat(folder.remote() + "/KZ-a.dat");
    // A present file carries its size, and the folder itself also counts as present.
    EXPECT_EQ(file.state, CWebDavClient::RemoteEntry::State::kPresent) << client.LastError();
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(client.Stat(folder.remote() + "/KZ-b.dat").state, CWebDavClient::RemoteEntry::State::kAbsent)
        << client.LastError();
    EXPECT_EQ(client.Stat(folder.remote() + "/").state, CWebDavClient::RemoteEntry::State::kPresent);
  }
}

TEST(CWebDavClientTest, UploadNewFileNeverReplacesOnAServerThatHonoursIfNoneMatch) {
  const DavServer server = test::ApacheHttp();
  ASSERT_FALSE(server.root.empty());
  const ServerFolder folder(server);
  fs::ofstream(folder.local() / "KZ-a.dat", std::ios::binary) << "first";
  CWebDavClient client(test::ClientOptions(server));
  std::istringstream second("second");
  // The existing file must make the conditional PUT fail as kNameTaken and keep its old content,
  // while a free name is stored.
  EXPECT_EQ(client.UploadNewFile(folder.remote() + "/KZ-a.dat", second), CWebDavClient::PutOutcome::kNameTaken);
  EXPECT_EQ(test::ReadFileBytes(folder.local() / "KZ-a.dat"), "first");
  std::istringstream third("third");
  EXPECT_EQ(client.UploadNewFile(folder.remote() + "/KZ-b.dat", third), CWebDavClient::PutOutcome::kStored)
      << client.LastError();
  EXPECT_EQ(test::ReadFileBytes(folder.local() / "KZ-b.dat"), "third");
}

// Replies no real server gives on demand: other prefixes for the DAV:
// namespace, broken XML, a reply about some other resource.
std::string Multistatus(const std::string& root, const std::string& href, const std::string& resourcetype) {
  // Builds a body with the caller's root element, so each case picks the prefixes bound to DAV:,
  // and one response for href with a 200 propstat holding the given resourcetype.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + root + "<D:response><D:href>" + href +
         "</D:href><D:propstat><D:prop>" + resourcetype +
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
}

TEST(CWebDavClientTest, IsDirectoryOnlyForACollectionPrefixedDOrLowerCaseD) {
  const std::string dav = "<D:multistatus xmlns:D=\"DAV:\">";
  const std::string daved = "<D:multistatus xmlns:D=\"DAV:\" xmlns:d=\"DAV:\" xmlns:lp1=\"DAV:\">";
  // The href the client must match: the /SPOOL/ root joined to the path asked for below.
  const std::string here = "/SPOOL/agent/data/20260101_09/";
  struct Case {
    std::string label, body;
    bool folder;
    std::string error;
  };
  // A collection counts only when its element is written D:collection or d:collection, and the
  // prefix on resourcetype does not matter. lp1:collection and an unprefixed DAV: collection are
  // refused although they name the same namespace. A reply about another href, or an unparsable
  // body, fails with a reason.
  const Case cases[] = {
      {"D:collection", Multistatus(dav, here, "<D:resourcetype><D:collection/></D:resourcetype>"), true, ""},
      {"d:collection", Multistatus(daved, here, "<d:resourcetype><d:collection/></d:resourcetype>"), true, ""},
      {"resourcetype in lp1:", Multistatus(daved, here, "<lp1:resourcetype><D:collection/></lp1:resourcetype>"), true,
       ""},
      {"collection with its own xmlns",
       Multistatus(dav, here, "<D:resourcetype><D:collection xmlns:D=\"DAV:\"/></D:resourcetype>"), true, ""},
      {"lp1:collection", Multistatus(daved, here, "<D:resourcetype><lp1:collection/></D:resourcetype>"), false, ""},
      {"unprefixed collection", Multistatus(dav, here, "<D:resourcetype><collection xmlns=\"DAV:\"/></D:resourcetype>"),
       false, ""},
      {"a file", Multistatus(dav, here, "<D:resourcetype/>"), false, ""},
      {"about another resource",
       Multistatus(dav, "/SPOOL/agent/other/", "<D:resourcetype><D:collection/></D:resourcetype>"), false,
       "PROPFIND /SPOOL/agent/data/20260101_09/: reply names no matching resource"},
      {"not XML", "<D:multistatus xmlns:D=\"DAV:\"><D:response>", false,
       "PROPFIND /SPOOL/agent/data/20260101_09/: reply is not well-formed XML"},
  };
  for (const Case& c : cases) {
    // Replies with this status line and body and records the request lines it receives.
    test::CannedHttpServer fake("HTTP/1.1 207 Multi-Status", c.body);
    // Only host and root are set; the remaining options read as empty.
    CWebDavClient client({{"webdav_hostname", fake.BaseUrl()}, {"webdav_root", "/SPOOL/"}});
    EXPECT_EQ(client.IsDirectory("/agent/data/20260101_09/"), c.folder) << c.label;
    EXPECT_TRUE(StartsWith(client.LastError(), c.error)) << c.label << ": " << client.LastError();
    // Exactly one PROPFIND, for the root-joined path, may be sent.
    EXPECT_EQ(fake.RequestLines(), std::vector<std::string>{"PROPFIND /SPOOL/agent/data/20260101_09/ HTTP/1.1"})
        << c.label;
  }
}

TEST(CWebDavClientTest, InfoMatchesTheDecodedHrefAndReadsPropertiesWhateverTheirPrefix) {
  // The first response is about a child; the match is the decoded, lower-case
  // encoded href of the requested folder.
  const std::string body =
      "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\">"
      "<x:response><x:href>/SPOOL/other/child</x:href><x:propstat><x:prop>"
      "<x:getcontentlength>99</x:getcontentlength><x:resourcetype/></x:prop></x:propstat></x:response>"
      "<x:response><x:href>/SPOOL/caf%c3%a9%20bar/</x:href><x:propstat><x:prop>\n"
      "  <x:creationdate>2026-12-07T00:40:00Z</x:creationdate>\n"
      "  <x:displayname>caf\xC3\xA9 bar</x:displayname>\n"
      "  <x:getcontentlength>4096</x:getcontentlength>\n"
      "  <x:getlastmodified>Mon, 07 Dec 2026 00:40:00 GMT</x:getlastmodified>\n"
      "  <x:resourcetype>\n    <D:collection xmlns:D=\"DAV:\"/>\n  </x:resourcetype>\n"
      "</x:prop></x:propstat></x:response></x:multistatus>";
  test::CannedHttpServer fake("HTTP/1.1 207 Multi-Status", body);
  CWebDavClient client({{"webdav_hostname", fake.BaseUrl()}, {"webdav_root", "/SPOOL/"}});
  // Each property maps to one key whatever its prefix: creationdate to created, displayname to
  // name, getcontentlength to size, getlastmodified to modified, and a collection to type
  // D:collection. The whitespace around the collection element does not matter.
  const KeyValueMap expected = {
      {"created", "2026-12-07T00:40:00Z"},           {"name", "caf\xC3\xA9 bar"}, {"size", "4096"},
      {"modified", "Mon, 07 Dec 2026 00:40:00 GMT"}, {"type", "D:collection"},
  };
  // Only these five keys may come back; the child's size of 99 must not end up in the folder's
  // entry.
  EXPECT_EQ(client.Info("/caf\xC3\xA9 bar/"), expected) << client.LastError();
}

TEST(CWebDavClientTest, AnswersOutsideTwoHundredFail) {
  const std::string body =
      Multistatus("<D:multistatus xmlns:D=\"DAV:\">", "/SPOOL/", "<D:resourcetype><D:collection/></D:resourcetype>");
  // A redirect and a server error both fail, although the body describes a collection.
  for (const char* status : {"HTTP/1.1 301 Moved Permanently", "HTTP/1.1 500 Internal Server Error"}) {
    test::CannedHttpServer fake(status, body);
    CWebDavClient client({{"webdav_hostname", fake.BaseUrl()}, {"webdav_root", "/SPOOL/"}});
    EXPECT_FALSE(client.Check("/")) << status;
    EXPECT_TRUE(client.Info("/").empty()) << status;
    // substr(9, 3) takes the code after "HTTP/1.1 ", for example "301" from "HTTP/1.1 301 Moved
    // Permanently".
    EXPECT_EQ(client.LastError(), "PROPFIND /SPOOL/: HTTP " + std::string(status).substr(9, 3)) << status;
  }
}

}  // namespace
}  // namespace dornaset
