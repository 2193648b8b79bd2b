// The copy the cache keeps, written as its answer goes by, in a scratch
// folder that is both the temporary folder and the data root: what is kept
// (from the final head on, a whole keepable 200 only), what is given up at
// once (past the cache's largest copy), and that a cut answer leaves nothing.
#include "varlume/cache_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cache_scratch.h"
#include "platform/paths.h"
#include "varlume/cache_bound.h"

namespace {

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

class CacheWriter : public CacheScratch {
 protected:
  void TearDown() override { cacheBoundBytes = savedBound; }
  std::string target() { return tempPath + "Cache\\site.test\\i\\x.gif"; }
  std::string cached() { return scratch.file("Cache/site.test/i/x.gif"); }
  bool hasCopy() { return scratch.exists("Cache/site.test/i/x.gif"); }
  // The pieces appended in turn, the answer ending whole.
  bool store(const std::vector<std::string>& pieces) {
    VLCacheWriter copy(target());
    for (const std::string& piece : pieces) copy.append(piece.data(), piece.size());
    return copy.finish();
  }
  std::int64_t savedBound = cacheBoundBytes;
};

struct KeptCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string copy;
};

class CacheWriterKeeps : public CacheWriter, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(CacheWriterKeeps, AWhole200FromItsFinalHeadOn) {
  write("Cache/site.test/i/x.gif", "old stale copy");
  EXPECT_TRUE(store(GetParam().pieces));
  EXPECT_EQ(cached(), GetParam().copy);
  EXPECT_EQ(allFiles(), std::vector<std::string>{"Cache/site.test/i/x.gif"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheWriterKeeps,
    ::testing::Values(
        KeptCase{"InPieces", {kHead + "012", "3456", "789"}, kHead + "0123456789"},
        KeptCase{"BehindAnInterimHead",
                 {"HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n", kHead + "0123456789"},
                 kHead + "0123456789"},
        KeptCase{"HeadCutAcrossPieces", {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 10\r\n\r\n0123456789"},
                 kHead + "0123456789"},
        KeptCase{"Chunked",
                 {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n"},
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n"},
        KeptCase{"OtherCacheControlDirectives",
                 {"HTTP/1.1 200 OK\r\nCache-Control: max-age=60, no-cache\r\nContent-Length: 1\r\n\r\nx"},
                 "HTTP/1.1 200 OK\r\nCache-Control: max-age=60, no-cache\r\nContent-Length: 1\r\n\r\nx"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> pieces;
};

class CacheWriterRefuses : public CacheWriter, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing is kept, and the stale copy goes so the next request reaches the site.
TEST_P(CacheWriterRefuses, AnythingButAWholeKeepable200) {
  write("Cache/site.test/i/x.gif", "old stale copy");
  EXPECT_FALSE(store(GetParam().pieces));
  EXPECT_FALSE(hasCopy());
  EXPECT_EQ(allFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheWriterRefuses,
    ::testing::Values(
        RefusedCase{"StatusUnreadable", {"HTTP/1.1 200"}},
        RefusedCase{"NotFound", {"HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\n0123456789"}},
        RefusedCase{"EndsOnlyByTheClose", {"HTTP/1.0 200 OK\r\n\r\nruns until the close"}},
        RefusedCase{"SetsACookie", {"HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 1\r\n\r\nx"}},
        RefusedCase{"NoStoreAmongOthers",
                    {"HTTP/1.1 200 OK\r\ncache-control: private, no-store\r\nContent-Length: 1\r\n\r\nx"}},
        RefusedCase{"NoStoreInCapitals",
                    {"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=3600, NO-STORE\r\nContent-Length: 1\r\n\r\nx"}},
        RefusedCase{"NoStoreOnASecondLine",
                    {"HTTP/1.1 200 OK\r\nCache-Control: public\r\ncache-control: no-store\r\n"
                     "Content-Length: 1\r\n\r\nx"}},
        RefusedCase{"NoFinalHead", {"HTTP/1.1 103 Early Hints\r\n\r\n"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(CacheWriter, APartThatCannotBeReadLeavesNoCopyWithAHole) {
  write("Cache/site.test/i/x.gif", "old stale copy");
  const std::string first = write("vl1_0.tmp", kHead + "01234");
  const std::string last = write("vl1_2.tmp", "56789");
  VLCacheWriter copy(target());
  copy.appendFile(first);
  copy.appendFile(tempPath + "vl1_1.tmp");
  copy.appendFile(last);
  EXPECT_FALSE(copy.keeping());
  EXPECT_FALSE(copy.finish());
  EXPECT_FALSE(hasCopy());
  // Its parts are the delivery's to delete.
  EXPECT_EQ(allFiles(), (std::vector<std::string>{"vl1_0.tmp", "vl1_2.tmp"}));
}

TEST_F(CacheWriter, ACutAnswerLeavesNothingAndChangesNothing) {
  write("Cache/site.test/i/x.gif", "old copy");
  {
    VLCacheWriter copy(target());
    const std::string bytes = kHead + "01234";
    copy.append(bytes.data(), bytes.size());
    // The copy is being written beside its target, under a name the start's
    // sweep knows.
    std::vector<std::string> names = allFiles();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(isStoreTemporaryName(std::filesystem::path(names[0]).filename().string())) << names[0];
  }
  EXPECT_EQ(allFiles(), std::vector<std::string>{"Cache/site.test/i/x.gif"});
  EXPECT_EQ(cached(), "old copy");
}

// Past the largest copy the cache keeps, an answer is given up at once: by
// the length it declares, or as soon as its bytes pass it.
TEST_F(CacheWriter, AnAnswerLargerThanTheCacheKeepsIsGivenUpAtOnce) {
  cacheBoundBytes = 8 * 4096;  // copies of at most 4,096 bytes
  const std::string body(5000, 'b');
  {
    VLCacheWriter copy(target());
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
    copy.append(head.data(), head.size());
    EXPECT_FALSE(copy.keeping());
    EXPECT_EQ(allFiles(), std::vector<std::string>{});
  }
  {
    VLCacheWriter copy(target());
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    copy.append(head.data(), head.size());
    for (int piece = 0; piece < 2 && copy.keeping(); ++piece) copy.append(body.data(), 1500);
    EXPECT_TRUE(copy.keeping());
    EXPECT_EQ(allFiles().size(), 1u);
    copy.append(body.data(), 1500);
    EXPECT_FALSE(copy.keeping());
    EXPECT_EQ(allFiles(), std::vector<std::string>{});
    EXPECT_FALSE(copy.finish());
  }
  EXPECT_TRUE(store({"HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n", body.substr(0, 4000)}));
  EXPECT_TRUE(hasCopy());
}

TEST_F(CacheWriter, ACopyReplacesTheOldOneAndABlockedFolderLeavesNothing) {
  write("Cache/site.test/i/x.gif", "old");
  EXPECT_TRUE(store({kHead + "0123456789"}));
  EXPECT_EQ(cached(), kHead + "0123456789");
  write("Cache/blocked", "a file where a folder belongs");
  VLCacheWriter copy(tempPath + "Cache\\blocked\\x.gif");
  const std::string bytes = kHead + "0123456789";
  copy.append(bytes.data(), bytes.size());
  EXPECT_FALSE(copy.finish());
  EXPECT_EQ(allFiles(), (std::vector<std::string>{"Cache/blocked", "Cache/site.test/i/x.gif"}));
}

}  // namespace
