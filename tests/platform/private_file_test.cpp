// A secret written in place of a file: private whatever the old file was,
// never written through a link at its name, and seen as another file by a
// look at its status; and the random bytes secrets are made of.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/random_bytes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

unsigned modeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

TEST(PrivateFile, IsOnlyTheUsersWhateverTheFileItReplacedAllowed) {
  TempFolder temp;
  temp.write("secret", "old");
  fs::permissions(temp.path("secret"), fs::perms::all);
  ASSERT_TRUE(platform::writePrivateFileAtomic(temp.programPath("secret"), "new"));
  EXPECT_EQ(temp.read("secret"), "new");
  EXPECT_EQ(modeOf(temp.path("secret")), 0600u);
  // A new one too, under a wide creation mask.
  const mode_t mask = ::umask(0);
  const bool written = platform::writePrivateFileAtomic(temp.programPath("fresh"), "bytes");
  ::umask(mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(modeOf(temp.path("fresh")), 0600u);
}

TEST(PrivateFile, ALinkAtItsNameIsReplacedNeverWrittenThrough) {
  TempFolder temp;
  temp.write("elsewhere", "keep");
  fs::create_symlink(temp.path("elsewhere"), temp.path("secret"));
  ASSERT_TRUE(platform::writePrivateFileAtomic(temp.programPath("secret"), "new"));
  EXPECT_FALSE(fs::is_symlink(temp.path("secret")));
  EXPECT_EQ(temp.read("secret"), "new");
  EXPECT_EQ(temp.read("elsewhere"), "keep");
}

TEST(PrivateFile, TheStatusOfTheNewFileDiffersFromTheOldOnes) {
  TempFolder temp;
  ASSERT_TRUE(platform::writePrivateFileAtomic(temp.programPath("secret"), "same size"));
  platform::FileStatus first;
  ASSERT_TRUE(platform::linkStatusOf(temp.programPath("secret"), first));
  ASSERT_TRUE(platform::writePrivateFileAtomic(temp.programPath("secret"), "same size"));
  platform::FileStatus second;
  ASSERT_TRUE(platform::linkStatusOf(temp.programPath("secret"), second));
  EXPECT_EQ(first.device, second.device);
  EXPECT_EQ(first.size, second.size);
  EXPECT_NE(first.inode, second.inode);  // both existed at once: two files
}

TEST(RandomBytes, FillTheWholeBufferWithBytesThatDiffer) {
  unsigned char first[64];
  unsigned char second[64];
  std::memset(first, 0, sizeof first);
  std::memset(second, 0, sizeof second);
  ASSERT_TRUE(platform::randomBytes(first, sizeof first));
  ASSERT_TRUE(platform::randomBytes(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  int zeros = 0;
  for (unsigned char byte : first) zeros += byte == 0 ? 1 : 0;
  EXPECT_LT(zeros, 16);  // a buffer left unfilled would stay zero
  EXPECT_TRUE(platform::randomBytes(first, 0));
}

}  // namespace
