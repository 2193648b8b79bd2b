// Saving a mirror file over part files in a scratch folder that is both the
// temporary folder and the data root.
#include "varlume/mirror_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache_scratch.h"
#include "platform/paths.h"
#include "varlume/responder.h"

namespace {

// Declares a body of exactly ten bytes, so the texts after it in each request must add up to ten
// bytes: "012" + "3456" + "789" makes the ten digits that the mirror must hold.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

// Builds on CacheScratch for write, allFiles, scratch and tempPath, whose folder is both the
// temporary folder and the data root; one VLResponder serves every mirror call of a test.
class StoreAndMirror : public CacheScratch {
 protected:
  // Writes the parts of request `id` and returns its record.
  VLRequestRecord parts(int id, const std::vector<std::string>& texts, int sent = 0) {
    // Part k of request id goes to vl<id>_<k>.tmp, the name partFileName gives; e.g. id 1 with
    // three texts writes vl1_0.tmp, vl1_1.tmp and vl1_2.tmp.
    for (std::size_t k = 0; k < texts.size(); ++k) {
      write("vl" + std::to_string(id) + "_" + std::to_string(k) + ".tmp", texts[k]);
    }
    VLRequestRecord record(id);
    // The record claims as many parts written as texts given and, unless `sent` says otherwise,
    // none sent yet.
    record.setPartsWritten(static_cast<int>(texts.size()));
    record.setPartsSent(sent);
    // The mixed-case host is what the expectations find as the lower-case folder site.test.
    record.setHost("Site.Test");
    return record;
  }
  // The status line of the page the browser would get.
  std::string pageStatus(const std::string& path) {
    // Only the file name of the returned path is kept and read at the scratch root, where the page
    // lands because the temporary folder is that root.
    const std::string page = scratch.file(std::filesystem::path(platform::toSystemPath(path)).filename());
    // Cut at the first CRLF; a page without one is returned whole, since find gives npos.
    return page.substr(0, page.find("\r\n"));
  }
  VLResponder responder;
};

TEST_F(StoreAndMirror, AMirrorSavesTheBodyAndAnswersSuccess) {
  // The header and the first three body bytes share one part; the body goes on across the next
  // two.
  VLRequestRecord record = parts(1, {kHead + "012", "3456", "789"});
  // MIRRORAS among other query parameters names the saved file in place of page.html, directly in
  // the host's folder.
  record.setUrl("/dir/page.html?x=1&MIRRORAS=Copy.htm&y=2");
  std::string out;
  EXPECT_TRUE(mirrorResponse(responder, record, out));
  EXPECT_EQ(scratch.file("site.test/Copy.htm"), "0123456789");
  EXPECT_EQ(pageStatus(out), "HTTP/1.1 200 Success");
  // The answer page is removed so that allFiles below sees only the mirror.
  std::filesystem::remove(platform::toSystemPath(out));
  // A second mirror replaces the file; the part files are gone either way.
  record = parts(2, {"HTTP/1.1 103 Early\r\n\r\n", kHead + "abcdefghij"});
  record.setUrl("/?MIRRORAS=Copy.htm");
  EXPECT_TRUE(mirrorResponse(responder, record, out));
  EXPECT_EQ(scratch.file("site.test/Copy.htm"), "abcdefghij");
  std::filesystem::remove(platform::toSystemPath(out));
  // Both requests' part files were consumed and both answer pages removed, leaving the mirror
  // alone.
  EXPECT_EQ(allFiles(), (std::vector<std::string>{"site.test/Copy.htm"}));
}

TEST_F(StoreAndMirror, AFailedMirrorKeepsTheOldFileAndSaysWhy) {
  // These files must come through every failing case unchanged.
  write("site.test/index.html", "old");
  write("site.test/EventDatabase.db", "the event service's");
  write("site.test/folder/inside.txt", "in a folder");
  struct Case {
    std::vector<std::string> texts;
    const char* url;
    std::string reason;  // of the 500 page
  };
  const std::string notAvailable = "Requested mirror file not available from host. File not mirrored.";
  // Covers a non-success status, a status line with no end, a header cut before its blank line,
  // percent-encoded and MIRRORAS paths that climb out of the host folder, a file where a folder is
  // needed and the reverse, and the event database with its companions in any case.
  const Case cases[] = {
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, "/", notAvailable},
      {{"HTTP/1.1 200"}, "/", notAvailable},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"}, "/", "Failed to find header in response from web-site."},
      {{kHead + "0123456789"}, "/%2E%2E%2F%2E%2E%2Fescaped", notAvailable},
      {{kHead + "0123456789"}, "/?MIRRORAS=../x", notAvailable},
      // Reasons name the folder that could not be made by its own name, and
      // files by their place below the data root, never where that lies.
      {{kHead + "0123456789"}, "/index.html/deeper", "500 index.html already exists (not necessarily as a directory)."},
      {{kHead + "0123456789"}, "/folder", "500 site.test\\folder is a directory, not a file. Cannot delete it."},
      // A service's own files are never replaced.
      {{kHead + "0123456789"}, "/EventDatabase.db", notAvailable},
      {{kHead + "0123456789"}, "/x.html?MIRRORAS=eventDATABASE.db", notAvailable},
      {{kHead + "0123456789"}, "/EventDatabase.db-journal", notAvailable},
      {{kHead + "0123456789"}, "/sub/EventDatabase.db", notAvailable},
      {{kHead + "0123456789"}, "/EVENTDATABASE.DB-WAL", notAvailable},
      {{kHead + "0123456789"}, "/EventDatabase.db-journal/x.html", notAvailable},
  };
  // Each case gets its own id so its part files never meet another's.
  int id = 1;
  for (const Case& c : cases) {
    VLRequestRecord record = parts(id++, c.texts);
    record.setUrl(c.url);
    std::string out;
    // A failed mirror still returns false with `out` naming a page to show.
    EXPECT_FALSE(mirrorResponse(responder, record, out)) << c.url;
    const std::string status = pageStatus(out);
    // Every failure answers 500, whatever its reason.
    EXPECT_EQ(status.substr(0, 13), "HTTP/1.1 500 ") << c.url;
    EXPECT_NE(status.find(c.reason), std::string::npos) << status;
    // The scratch root must appear in neither its system form nor its converted form.
    EXPECT_EQ(status.find(platform::toSystemPath(tempPath)), std::string::npos) << status;
    EXPECT_EQ(status.find(platform::fromSystemPath(platform::toSystemPath(tempPath))), std::string::npos) << status;
    std::filesystem::remove(platform::toSystemPath(out));
  }
  // Failed attempts left the earlier files as they were.
  EXPECT_EQ(scratch.file("site.test/index.html"), "old");
  EXPECT_EQ(scratch.file("site.test/EventDatabase.db"), "the event service's");
  // No part file, answer page or partial mirror is left behind.
  EXPECT_EQ(allFiles(), (std::vector<std::string>{"site.test/EventDatabase.db", "site.test/folder/inside.txt",
                                                  "site.test/index.html"}));
}

TEST_F(StoreAndMirror, AMirrorIsNeverWrittenThroughALink) {
  const std::string root = platform::toSystemPath(tempPath);
  write("outside/keep.txt", "kept");
  write("site.test/real/old.html", "old");
  // A folder link, a file link and a host folder that is itself a link, each leading to outside.
  std::filesystem::create_directory_symlink(root + "/outside", root + "/site.test/linked");
  std::filesystem::create_symlink(root + "/outside/keep.txt", root + "/site.test/file.html");
  std::filesystem::create_directory_symlink(root + "/outside", root + "/linkhost.test");
  const struct {
    const char* host;
    const char* url;
  } cases[] = {{"site.test", "/linked/page.html"}, {"site.test", "/linked/./page.html"},
               {"site.test", "/linked"},           {"site.test", "/file.html"},
               {"linkhost.test", "/page.html"}};
  int id = 1;
  for (const auto& c : cases) {
    VLRequestRecord record = parts(id++, {kHead + "0123456789"});
    record.setHost(c.host);
    record.setUrl(c.url);
    std::string out;
    EXPECT_FALSE(mirrorResponse(responder, record, out)) << c.host << c.url;
    std::filesystem::remove(platform::toSystemPath(out));
  }
  // Nothing was written through a link: outside still holds only keep.txt, and each link is still
  // a link.
  EXPECT_EQ(scratch.file("outside/keep.txt"), "kept");
  EXPECT_EQ(scratch.file("site.test/file.html"), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/site.test/file.html"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/outside"), {}), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/site.test/linked"));
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/linkhost.test"));
  // A real folder still takes its mirror.
  VLRequestRecord record = parts(id++, {kHead + "0123456789"});
  record.setUrl("/real/new.html");
  std::string out;
  // The host here is still Site.Test from parts.
  EXPECT_TRUE(mirrorResponse(responder, record, out));
  EXPECT_EQ(scratch.file("site.test/real/new.html"), "0123456789");
}

}  // namespace
