// varlumefile under what a hostile page can ask of it: trees nested deeper
// than any path, which still go; listings of huge folders by many clients at
// once, within a bound of memory and still exact; request bodies beyond
// 2 GiB, stored whole, and beyond the disk, refused from their head.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/event_service.h"
#include "support/file_service_fixture.h"

namespace {

namespace fs = std::filesystem;
using filetest::errorXml;
using filetest::FileServiceTest;
using filetest::successXml;

class FileServiceUnderLoad : public FileServiceTest {};

std::string chain(int levels) {
  std::string names;
  for (int i = 0; i < levels; ++i) names += "a/";
  return names;
}

TEST_F(FileServiceUnderLoad, ATreeNestedDeeperThanAnyPathIsRemoved) {
  // Two chains of 1,200 levels, one moved to the bottom of the other: 2,400
  // levels, 4,800 bytes of path below the home.
  const std::string levels = chain(1200);
  ASSERT_EQ(xml("/MKDIR?Name=t/" + levels), successXml());
  ASSERT_EQ(xml("/MKDIR?Name=u/" + levels), successXml());
  ASSERT_EQ(xml("/RENAME?Name=t&NewName=u/" + levels + "t"), successXml());
  EXPECT_FALSE(fs::exists(home() + "/t"));
  EXPECT_EQ(xml("/REMOVEDIRECTORY?Name=u"), successXml());
  EXPECT_FALSE(fs::exists(home() + "/u"));
  EXPECT_TRUE(fs::is_directory(home()));
}

TEST_F(FileServiceUnderLoad, ATreeThatCannotGoSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "root removes from every folder";
  fs::create_directories(home() + "/t/closed/inner");
  fs::permissions(home() + "/t/closed", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(xml("/REMOVEDIRECTORY?Name=t"),
            errorXml("1040", "Write or search permission is denied for site.example\\t or a directory "
                             "within it. Cannot delete it."));
  fs::permissions(home() + "/t/closed", fs::perms::owner_all);
}

// Fills `folder` with `count` entries of 100-byte names (every 500th a
// folder, every 7th file holding a few bytes) and returns the listing payload
// the service is to send for it: the entries in bytewise name order.
std::string fillFolder(const std::string& folder, int count) {
  fs::create_directories(folder);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // The index first, so creation order is not name order.
    std::string name = std::to_string((i * 7919) % count) + "-";
    name += std::string(100 - name.size(), 'n');
    const std::string path = folder + "/" + name;
    if (i % 500 == 0) {
      ::mkdir(path.c_str(), 0755);
    } else {
      const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (i % 7 == 0 && ::write(file, "bytes", 5) != 5) ADD_FAILURE() << path;
      ::close(file);
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string payload = "<DirEntryCount> " + std::to_string(count) + "</DirEntryCount>";
  for (const std::string& name : names) {
    struct stat info {};
    ::lstat((folder + "/" + name).c_str(), &info);
    const bool isFolder = S_ISDIR(info.st_mode);
    payload += "<DirEntry><Name>" + name + "</Name><Type>" + (isFolder ? "Directory" : "File") + "</Type><Size>" +
               std::to_string(isFolder ? 0 : info.st_size) + "</Size><Modified>" + std::to_string(info.st_mtime) +
               "</Modified></DirEntry>";
  }
  return payload;
}

TEST_F(FileServiceUnderLoad, ManyListingsOfAHugeFolderAtOnceStayWithinABoundOfMemoryAndExact) {
  const std::string expected = successXml(fillFolder(home() + "/many", 40000));
  constexpr int kClients = 32;
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, &bodies, i] {
      bodies[static_cast<std::size_t>(i)] = request("GET", "/SCANDIR?Name=many", "site.example", "", "", 170000).body;
    });
  }
  for (std::thread& client : clients) client.join();
  for (const std::string& body : bodies) {
    EXPECT_TRUE(body == expected) << body.size() << " bytes for " << expected.size() << ": " << body.substr(0, 300);
  }
  // 32 listings of some 9 MB each: together far more than the bound (over
  // 700 MB when each was held whole). AddressSanitizer keeps up to 256 MiB
  // of freed memory in quarantine and its shadow and red zones beside it.
#ifdef __SANITIZE_ADDRESS__
  constexpr long kPeakKb = 1024 * 1024;
#else
  constexpr long kPeakKb = 256 * 1024;
#endif
  EXPECT_LT(eventtest::peakResidentKb(service.pid()), kPeakKb);
  // The filtered form takes the same road.
  EXPECT_EQ(xml("/SCANDIR?Name=many&Filter=" + std::string("x/y")), errorXml("1030", "Failed to scan directory site.example\\many"));
  expectNoTempFilesLeft();
}

TEST_F(FileServiceUnderLoad, AnUploadBeyondTheFreeSpaceIsRefusedFromItsHead) {
  testsupport::LoopbackClient client(port);
  ASSERT_TRUE(client.send("POST /SAVEFILE?Path=up HTTP/1.1\r\nHost: site.example\r\n" + keyLine() +
                          "Content-Type: multipart/form-data; boundary=zz\r\n"
                          "Content-Length: 9223372036854775807\r\n\r\n"));
  testsupport::HttpResponse response;
  ASSERT_TRUE(client.readResponse(response, false, 20000));
  EXPECT_EQ(response.head.substr(0, 39), "HTTP/1.1 413 Request Entity Too Large\r\n");
  const std::string reason = "The request body of 9223372036854775807 bytes does not fit the disk space free for it.";
  EXPECT_EQ(response.body, reason);
  EXPECT_FALSE(fs::exists(home() + "/up"));
  expectNoTempFilesLeft();
}

TEST_F(FileServiceUnderLoad, AnUploadOfMoreThan2GiBIsStoredWholeAndOnDiskOnce) {
  constexpr std::int64_t kFileBytes = (std::int64_t{1} << 31) + 1;
  // The folder that holds the configuration exists before the service starts,
  // on the disk of its temporary folder.
  std::error_code unknown;
  const fs::space_info disk = fs::space(fs::path(configFile()).parent_path(), unknown);
  if (!unknown && disk.available < static_cast<std::uintmax_t>(3 * kFileBytes / 2)) {
    GTEST_SKIP() << "the temporary folder's disk has no room for the body it would have to take";
  }
  const std::string before =
      "--zz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"zeros.bin\"\r\n\r\n";
  const std::string after = "\r\n--zz--\r\n";
  const std::int64_t length = static_cast<std::int64_t>(before.size() + after.size()) + kFileBytes;
  testsupport::LoopbackClient client(port);
  ASSERT_TRUE(client.send("POST /SAVEFILE?Path=big HTTP/1.1\r\nHost: site.example\r\n" + keyLine() +
                          "Content-Type: multipart/form-data; boundary=zz\r\nContent-Length: " +
                          std::to_string(length) + "\r\n\r\n" + before));
  // Zeros streamed from the client: the service keeps them as holes, so the
  // test takes next to no disk.
  const std::string zeros(1 << 20, '\0');
  for (std::int64_t sent = 0; sent < kFileBytes;) {
    const std::int64_t piece = std::min<std::int64_t>(kFileBytes - sent, static_cast<std::int64_t>(zeros.size()));
    ASSERT_TRUE(client.send(zeros.substr(0, static_cast<std::size_t>(piece))));
    sent += piece;
  }
  ASSERT_TRUE(client.send(after));
  testsupport::HttpResponse response;
  ASSERT_TRUE(client.readResponse(response, false, 170000));
  EXPECT_EQ(response.body, successXml());
  struct stat info {};
  ASSERT_EQ(::stat((home() + "/big/zeros.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, kFileBytes);
  EXPECT_LT(static_cast<std::int64_t>(info.st_blocks) * 512, kFileBytes / 2);
  expectNoTempFilesLeft();
}

}  // namespace
