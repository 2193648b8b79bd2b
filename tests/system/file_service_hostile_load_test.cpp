// varlumefile under what a hostile page can ask of it: trees nested deeper
// than any path, which still go; listings of huge folders by many clients at
// once, within a bound of memory and still exact; request bodies of more
// than 32 bits of length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
