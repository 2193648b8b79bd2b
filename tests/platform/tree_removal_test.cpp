// removeTree: a folder and everything in it at any depth, walked by
// descriptors with few of them open, never following a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::FileError;

// Nests `depth` folders named "d" in `top`, deeper than any path the system
// takes, with a file at the bottom.
bool nestFolders(const std::string& top, int depth) {
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && folder >= 0; ++i) {
    const int inner = ::mkdirat(folder, "d", 0755) == 0 ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(folder);
    folder = inner;
  }
  if (folder < 0) return false;
  const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(folder);
  if (file < 0) return false;
  ::close(file);
  return true;
}

// The soft descriptor limit of the process lowered for a scope.
class LoweredDescriptorLimit {
 public:
  explicit LoweredDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_ {};
};

TEST(TreeRemovalTest, AnyDepthAndWidthGoWithFewDescriptorsOpen) {
  TempFolder temp;
  const std::string top = temp.path("top");
  fs::create_directories(top + "/wide");
  for (int i = 0; i < 100; ++i) {
    fs::create_directory(top + "/wide/" + std::to_string(i));
    temp.write("top/wide/" + std::to_string(i) + "/f", "x");
  }
  // 2,200 levels: 4,400 bytes of path below the top, more than a path may hold.
  ASSERT_TRUE(nestFolders(top, 2200));
  bool removed = false;
  {
    LoweredDescriptorLimit limit(64);
    removed = platform::removeTree(temp.programPath("top"));
  }
  EXPECT_TRUE(removed) << static_cast<int>(platform::lastFileError());
  EXPECT_FALSE(fs::exists(top));
}

TEST(TreeRemovalTest, LinksInsideAreRemovedNeverFollowed) {
  TempFolder temp;
  fs::create_directories(temp.path("outside/inner"));
  temp.write("outside/keep.txt", "keep");
  fs::create_directories(temp.path("top/sub"));
  fs::create_directory_symlink(temp.path("outside"), temp.path("top/sub/folderlink"));
  fs::create_symlink(temp.path("outside/keep.txt"), temp.path("top/filelink"));
  fs::create_symlink("missing", temp.path("top/dangling"));
  EXPECT_TRUE(platform::removeTree(temp.programPath("top")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path("top"))));
  EXPECT_EQ(temp.read("outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(temp.path("outside/inner")));
}

TEST(TreeRemovalTest, OnlyAFolderItselfIsRemoved) {
  TempFolder temp;
  fs::create_directories(temp.path("real/inner"));
  fs::create_directory_symlink(temp.path("real"), temp.path("link"));
  temp.write("file", "x");
  for (const char* name : {"link", "link\\"}) {
    EXPECT_FALSE(platform::removeTree(temp.programPath(name))) << name;
  }
  EXPECT_TRUE(fs::is_symlink(temp.path("link")));
  EXPECT_TRUE(fs::is_directory(temp.path("real/inner")));
  EXPECT_FALSE(platform::removeTree(temp.programPath("file")));
  EXPECT_EQ(platform::lastFileError(), FileError::NotDirectory);
  EXPECT_EQ(temp.read("file"), "x");
  EXPECT_FALSE(platform::removeTree(temp.programPath("missing")));
  EXPECT_EQ(platform::lastFileError(), FileError::NoEntry);
}

}  // namespace
