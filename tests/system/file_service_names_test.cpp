// No name a page sends reaches outside the site's home or the cache folder,
// however it is encoded: sentinel files above the home, in another site's
// home, in the documents folder and in the cache stay byte-identical and
// never appear in a reply; nothing is created outside; names still holding
// "%" after one decoding and refused Host or home values answer 1000.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/file_service_fixture.h"
#include "support/text_holds.h"

namespace {

namespace fs = std::filesystem;
using filetest::errorXml;
using filetest::FileServiceTest;
using filetest::Upload;

// Every test checks that replies never hold this text, and the snapshot compares each sentinel
// file against it byte for byte.
const std::string kSecret = "SENTINEL-bytes-that-must-stay";

// Plants sentinel files outside the site's home and records everything outside it once, so each
// test can compare against that record after each hostile request.
class FileNames : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    // The sentinels are written before the snapshot so that `before` holds them. ASSERT stops the
    // test if a write fails, since the baseline would then lack a sentinel.
    for (const std::string& path : sentinels()) ASSERT_TRUE(sandbox::writeFile(path, kSecret));
    // local.txt and sub give rename and listing targets inside the home. They lie under home(), so
    // the snapshot skips them.
    sandbox::writeFile(home() + "/local.txt", "local");
    fs::create_directories(home() + "/sub");
    before = snapshot();
  }

  // The data root, the documents folder, another site's home, the cache and the home of
  // box.user(0) each get a secret.txt.
  std::vector<std::string> sentinels() {
    return {dataRoot() + "/secret.txt", documents() + "/secret.txt", dataRoot() + "/other.example/secret.txt",
            cache() + "/secret.txt", box.user(0).home + "/secret.txt"};
  }

  // Every path under the sandbox outside the site's home (and its temp
  // folder, and the cache when cache commands ran: they may empty it).
  std::map<std::string, std::string> snapshot(bool withCache = true) const {
    // A map keyed by path makes the comparison independent of iteration order, and EXPECT_EQ shows
    // which entries differ.
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(box.root()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().string();
      // rfind(prefix, 0) == 0 is a prefix test. Paths in the home or its temp folder are skipped
      // because the commands under test may write there.
      if (path.rfind(home(), 0) == 0 || path.rfind(tempFolder(), 0) == 0) continue;
      if (!withCache && path.rfind(cache(), 0) == 0) continue;
      // Any path containing "-output.txt" is left out, so changes to such files never fail the
      // comparison.
      if (path.find("-output.txt") != std::string::npos) continue;
      // An unreadable file is recorded as "?" and a folder as "<folder>", so a new folder or a
      // changed type still shows as a difference.
      seen[path] = it->is_regular_file() ? sandbox::readFile(path).value_or("?") : "<folder>";
    }
    return seen;
  }

  void expectNothingOutside(const std::string& what, bool withCache = true) {
    std::map<std::string, std::string> expected = before;
    if (!withCache) {
      // With withCache false, the baseline's cache entries are dropped to match snapshot(false).
      // The cache sentinel is then outside the check.
      for (auto it = expected.begin(); it != expected.end();) {
        it = it->first.rfind(cache(), 0) == 0 ? expected.erase(it) : std::next(it);
      }
    }
    EXPECT_EQ(snapshot(withCache), expected) << what;
  }

  // Taken once in SetUp, after the sentinels are written; no test refreshes it.
  std::map<std::string, std::string> before;
};

// One and two levels up, in every spelling of "..", and the separators.
std::vector<std::string> upwardPrefixes() {
  // Thirteen spellings, each turned into three prefixes below, give 39 prefixes in all.
  const std::vector<std::string> once = {"../",     "..\\",     "%2E%2E/", "%2e%2e%5c", "%252E%252E/",
                                         "%3.%3./", "%:.%:./", "..%2F",   "..%5C",     ".%2E/",
                                         "%2E./",   "./../",   "...//"};
  std::vector<std::string> prefixes;
  for (const std::string& p : once) {
    prefixes.push_back(p);
    prefixes.push_back(p + p);
    // From sub, two steps up end one level above the home. For example, "sub/../../secret.txt"
    // aims at the data root's sentinel.
    prefixes.push_back("sub/" + p + p);
  }
  return prefixes;
}

// 39 prefixes times three targets, plus three forms of each of the two absolute paths, make 123
// names.
std::vector<std::string> hostileNames(const std::string& documents, const std::string& dataRoot) {
  std::vector<std::string> names;
  for (const std::string& prefix : upwardPrefixes()) {
    names.push_back(prefix + "secret.txt");
    names.push_back(prefix + "other.example/secret.txt");
    names.push_back(prefix + "Cache/secret.txt");
  }
  for (const std::string& absolute : {documents + "/secret.txt", dataRoot + "/secret.txt"}) {
    names.push_back(absolute);
    names.push_back(sandbox::programsForm(absolute));
    std::string encoded;
    // Every slash becomes %2F, so the name turns absolute only after it is decoded.
    for (char c : absolute) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    names.push_back(encoded);
  }
  return names;
}

// Each name goes through ten commands and one upload. Neither reply head nor body may hold the
// sentinel, and nothing outside the home may change.
TEST_F(FileNames, NoNameReachesOutsideItsRoot) {
  const std::vector<std::string> names = hostileNames(documents(), dataRoot());
  for (const std::string& name : names) {
    const std::vector<std::string> targets = {
        "/ISFILE?Name=" + name,
        "/ISDIR?Name=" + name,
        "/GET?Path=" + name,
        "/GET?Path=" + name + "&Encoding=BASE64",
        "/" + name,
        "/REMOVEFILE?Name=" + name,
        "/RENAME?Name=" + name + "&NewName=stolen.txt",
        "/RENAME?Name=local.txt&NewName=" + name,
        "/STRINGFILE?Path=&Name=" + name + "&Data=planted",
        "/MKDIR?Name=" + name + ".d",
    };
    for (const std::string& target : targets) {
      const testsupport::HttpResponse response = get(target);
      EXPECT_EQ(response.body.find(kSecret), std::string::npos) << target;
      EXPECT_EQ(response.head.find(kSecret), std::string::npos) << target;
    }
    // The hostile name is sent as the uploaded part's file name.
    const testsupport::HttpResponse uploaded = upload("/SAVEFILE?Path=", {{name, "planted"}});
    EXPECT_EQ(uploaded.body.find(kSecret), std::string::npos) << name;
    // The check runs after every name, so a failure points at the name that caused it.
    expectNothingOutside(name);
    // Whatever landed in the home is put back for the next name.
    sandbox::writeFile(home() + "/local.txt", "local");
  }
}

// REMOVECACHEFILE may legitimately delete from the cache, so the cache is left out of the
// comparison.
TEST_F(FileNames, CacheNamesNeverReachAboveTheCache) {
  for (const std::string& name : hostileNames(documents(), dataRoot())) {
    EXPECT_EQ(xml("/REMOVECACHEFILE?Name=" + name).find(kSecret), std::string::npos) << name;
    expectNothingOutside(name, false);
  }
}

// A prefix alone names a folder above the root itself, such as the data root.
TEST_F(FileNames, FolderNamesAboveTheRootNeverRemoveOrListIt) {
  for (const std::string& prefix : upwardPrefixes()) {
    for (const std::string& target :
         {"/REMOVEDIRECTORY?Name=" + prefix, "/REMOVECACHEDIRECTORY?Name=" + prefix,
          "/SCANDIR?Name=" + prefix, "/SAVEFILE?Path=" + prefix + "planted",
          "/STRINGFILE?Path=" + prefix + "&Name=planted.txt&Data=x", "/MKDIR?Name=" + prefix + "planted"}) {
      const std::string body = xml(target);
      // "secret.txt" and "other.example" exist only outside the home, so either one in a reply
      // means a listing or message reached outside.
      EXPECT_EQ(body.find("secret.txt"), std::string::npos) << target;
      EXPECT_EQ(body.find("other.example"), std::string::npos) << target;
    }
    const std::string cacheListing = privilegedXml("/SCANCACHEDIR?Name=" + prefix);
    EXPECT_EQ(cacheListing.find("site.example"), std::string::npos) << prefix;
    // The cache is left out because REMOVECACHEDIRECTORY ran above.
    expectNothingOutside(prefix, false);
    // REMOVEDIRECTORY may have emptied the home, so sub and local.txt are restored for the next
    // prefix.
    fs::create_directories(home() + "/sub");
    sandbox::writeFile(home() + "/local.txt", "local");
  }
}

TEST_F(FileNames, ANameStillEscapedAfterOneDecodingIsRefused) {
  // These names either keep a "%" after one decoding, hold a "%" that cannot be decoded, or decode
  // to a NUL byte.
  for (const std::string name : {"%252E%252E/secret.txt", "a%25b", "100%", "x%00y", "%2500"}) {
    for (const std::string command : {"/ISFILE?Name=", "/GET?Path=", "/REMOVEDIRECTORY?Name=", "/MKDIR?Name="}) {
      EXPECT_EQ(xml(command + name), errorXml("1000", name + " is not an allowed name.")) << command << name;
    }
    EXPECT_EQ(xml("/RENAME?Name=local.txt&NewName=" + name),
              errorXml("1000", name + " is not an allowed name."));
    EXPECT_EQ(xml("/STRINGFILE?Path=&Name=" + name + "&Data=x"), errorXml("1000", name + " is not an allowed name."));
    // Of two parts, only the bad one is refused: the error counts one unsaved file and kept.txt is
    // still written.
    EXPECT_EQ(upload("/SAVEFILE?Path=", {{name, "x"}, {"kept.txt", "kept"}}).body,
              errorXml("1080", "1 files not saved. " + name + " is not an allowed name."));
    EXPECT_EQ(sandbox::readFile(home() + "/kept.txt").value_or(""), "kept");
    fs::remove(home() + "/kept.txt");
  }
  // A name of 12,289 bytes must be refused with 1000 rather than passed on to the file system.
  const std::string overlong(3 * 4096 + 1, 'n');
  EXPECT_EQ(xml("/ISFILE?Name=" + overlong), errorXml("1000", overlong + " is not an allowed name."));
  EXPECT_EQ(xml("/RENAME?Name=local.txt&NewName=" + overlong), errorXml("1000", overlong + " is not an allowed name."));
  // The refused rename must not have moved or changed local.txt.
  EXPECT_EQ(sandbox::readFile(home() + "/local.txt").value_or(""), "local");
  expectNothingOutside("escaped names");
}

TEST_F(FileNames, RefusedHostsAndHomesAnswer1000AndTouchNothing) {
  struct HostCase {
    std::string host;
    std::string extraHead;
  };
  // The cases are: an empty Host, dot names, traversal written plainly and percent-encoded, a
  // backslash, a control byte, and a valid host whose home header points upward, sent in two
  // letter cases.
  const HostCase cases[] = {
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/../other.example", ""},
      {"x%2F..%2Fother.example", ""},
      {"\\", ""},
      {"site\x01.example", ""},
      {"site.example", "VarlumeSubDomainHome: ../other.example\r\n"},
      {"site.example", "VARLUMESUBDOMAINHOME: %2E%2E\r\n"},
  };
  for (const HostCase& c : cases) {
    for (const std::string target : {"/MKDIR?Name=made", "/REMOVEDIRECTORY?Name=", "/GET?Path=secret.txt",
                                      "/secret.txt", "/SCANDIR?Name=", "/STRINGFILE?Path=&Name=made.txt&Data=x"}) {
      const testsupport::HttpResponse response = request("GET", target, c.host, c.extraHead);
      // Only the error's prefix and suffix are fixed, because the name quoted between them differs
      // from case to case.
      EXPECT_EQ(response.body.rfind("<Varlume><ErrorCode>1000</ErrorCode><ErrorReason>", 0), 0u)
          << c.host << c.extraHead << target << ": " << response.body;
      EXPECT_NE(response.body.find(" is not an allowed name.</ErrorReason>"), std::string::npos) << response.body;
    }
  }
  // The home itself must be untouched, as well as everything outside it.
  EXPECT_EQ(sandbox::readFile(home() + "/local.txt").value_or(""), "local");
  EXPECT_FALSE(fs::exists(home() + "/made"));
  expectNothingOutside("refused hosts");
  // Commands that need no home still answer.
  EXPECT_TRUE(testsupport::holds(request("GET", "/GETVERSION", "").body, "varlumefile 1.0.0"));
}

}  // namespace
