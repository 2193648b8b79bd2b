/*
 * Exercises the platform file layer: renames that never replace, sorted folder listings, atomic
 * writes and copies, permission bits, refusal of FIFOs, File open modes, file locks, folder calls,
 * link-free path checks, moves across file systems, sparse files and free space. Each test builds
 * its fixtures in a TempFolder through std::filesystem and temp.path. It then calls the platform
 * functions with temp.programPath and checks the outcome with std::filesystem again. After a
 * failing call, a test reads platform::lastFileError straight away, before any other platform call
 * runs.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <filesystem>
#include <ostream>

#include "support/other_file_system.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using platform::FileError;

namespace {

// One row of the rename table: target decides what already sits at "to" before the call, and
// expectMoved says whether the rename should succeed; every row with an existing target expects a
// refusal.
struct RenameCase {
  const char* label;
  bool sourceIsFolder;
  enum Target { Missing, File, EmptyFolder } target;
  bool expectMoved;
};

class RenameTest : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameTest, NeverReplacesAnExistingTarget) {
  const RenameCase& c = GetParam();
  TempFolder temp;
  // A folder source holds a file, so after a move its contents can be checked at to/inside.
  if (c.sourceIsFolder) {
    fs::create_directory(temp.path("from"));
    temp.write("from/inside", "kept");
  } else {
    temp.write("from", "source");
  }
  if (c.target == RenameCase::File) temp.write("to", "target");
  if (c.target == RenameCase::EmptyFolder) fs::create_directory(temp.path("to"));

  // Both names are passed in program form, as every platform call in these tests is.
  bool moved = platform::renameNoReplace(temp.programPath("from"), temp.programPath("to"));
  EXPECT_EQ(moved, c.expectMoved);
  if (c.expectMoved) {
    EXPECT_FALSE(fs::exists(temp.path("from")));
    EXPECT_EQ(temp.read(c.sourceIsFolder ? "to/inside" : "to"), c.sourceIsFolder ? "kept" : "source");
  } else {
    // The error is read at once, before any other platform call can overwrite it, and must be
    // Exists for a file and for an empty folder alike.
    EXPECT_EQ(platform::lastFileError(), FileError::Exists);
    EXPECT_TRUE(fs::exists(temp.path("from")));
    // A file target keeps its bytes; an empty folder target must stay empty, showing the source
    // folder was not moved into or merged with it.
    if (c.target == RenameCase::File) {
      EXPECT_EQ(temp.read("to"), "target");
    } else {
      EXPECT_TRUE(fs::is_empty(temp.path("to")));
    }
  }
}

// A failure names the case, not its bytes.
void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << c.label;
}

// The name generator turns each label into the test name, so labels must stay unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest,
    ::testing::Values(RenameCase{"FileToNewName", false, RenameCase::Missing, true},
                      RenameCase{"FolderToNewName", true, RenameCase::Missing, true},
                      RenameCase{"FileOverFile", false, RenameCase::File, false},
                      RenameCase{"FolderOverEmptyFolder", true, RenameCase::EmptyFolder, false},
                      RenameCase{"FileOverEmptyFolder", false, RenameCase::EmptyFolder, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A missing source fails with NoEntry rather than Exists, so a caller can tell the two refusals
// apart.
TEST(RenameTest, MissingSourceIsNamed) {
  TempFolder temp;
  EXPECT_FALSE(platform::renameNoReplace(temp.programPath("none"), temp.programPath("other")));
  EXPECT_EQ(platform::lastFileError(), FileError::NoEntry);
}

// Bytewise order puts "B.txt" (0x42) before "a-link-to-folder" (0x61), and a name whose first byte
// is above 127 comes last. The "." and ".." entries are left out. Links are listed as themselves,
// so even the dangling one appears.
TEST(ListFolderTest, SortedBytewiseWithoutDotsAndLinksNotFollowed) {
  TempFolder temp;
  fs::create_directory(temp.path("sub"));
  temp.write("b.txt", "12345");
  temp.write("B.txt", "1");
  temp.write("\xC3\xA9", "");  // a byte above 127 sorts after ASCII
  fs::create_directory_symlink(temp.path("sub"), temp.path("a-link-to-folder"));
  fs::create_symlink(temp.path("nowhere"), temp.path("dangling"));

  std::vector<platform::ListedEntry> entries;
  ASSERT_TRUE(platform::listFolder(temp.programPath(), entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a-link-to-folder", "b.txt", "dangling", "sub",
                                             "\xC3\xA9"}));
  // Index 1 in sorted order is the folder link; isDirectory reports the link, not what it points
  // to.
  EXPECT_FALSE(entries[1].isDirectory) << "a link to a folder is not a folder";
  // Index 2 is b.txt, written as "12345", so its size is 5.
  EXPECT_EQ(entries[2].size, 5u);
  EXPECT_TRUE(entries[4].isDirectory);
  EXPECT_EQ(entries[4].size, 0u) << "folders report size 0";
  EXPECT_GT(entries[2].modificationTime, 1000000000);
}

TEST(ListFolderTest, MissingFolderFails) {
  TempFolder temp;
  // The vector starts with a stale row, so the test shows listFolder empties it even when it
  // fails.
  std::vector<platform::ListedEntry> entries{{"stale", false, 0, 0}};
  EXPECT_FALSE(platform::listFolder(temp.programPath("missing"), entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(platform::lastFileError(), FileError::NoEntry);
}

// The old contents are longer than "new", so the read-back also shows no old bytes are left past
// the new end. The sorted listing afterwards must hold only the two real names, with no temporary
// file.
TEST(AtomicWriteTest, ReplacesContentsAndLeavesNoTemporaryFile) {
  TempFolder temp;
  temp.write("config", "old contents that are longer");
  ASSERT_TRUE(platform::writeFileAtomic(temp.programPath("config"), "new"));
  EXPECT_EQ(temp.read("config"), "new");
  ASSERT_TRUE(platform::copyFileAtomic(temp.programPath("config"), temp.programPath("copy")));
  EXPECT_EQ(temp.read("copy"), "new");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(temp.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config", "copy"}));
}

TEST(AtomicWriteTest, FailureLeavesTargetAndFolderAlone) {
  TempFolder temp;
  // Copying a folder or a missing file fails before anything is written.
  fs::create_directory(temp.path("folder"));
  temp.write("target", "untouched");
  // Both failures must happen before the target is opened, so "target" still reads "untouched"
  // below.
  EXPECT_FALSE(platform::copyFileAtomic(temp.programPath("folder"), temp.programPath("target")));
  EXPECT_FALSE(platform::copyFileAtomic(temp.programPath("missing"), temp.programPath("target")));
  EXPECT_EQ(temp.read("target"), "untouched");
  // A target that is a folder cannot be replaced; its temporary file goes.
  EXPECT_FALSE(platform::writeFileAtomic(temp.programPath("folder"), "x"));
  // Only "folder" and "target" may remain; a third entry would be the temporary file from the
  // failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

// Turning writing on adds only the owner write bit and keeps the read bits. Turning it off clears
// every write bit, so the group and others write bits added at the next step go as well.
TEST(SetWritableTest, OnlyTheOwnerWriteBitIsAdded) {
  TempFolder temp;
  temp.write("f", "");
  using fs::perms;
  fs::permissions(temp.path("f"), perms::owner_read | perms::group_read | perms::others_read);
  ASSERT_TRUE(platform::setWritable(temp.programPath("f"), true));
  EXPECT_EQ(fs::status(temp.path("f")).permissions(),
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  fs::permissions(temp.path("f"), perms::group_write | perms::others_write, fs::perm_options::add);
  ASSERT_TRUE(platform::setWritable(temp.programPath("f"), false));
  EXPECT_EQ(fs::status(temp.path("f")).permissions(), perms::owner_read | perms::group_read | perms::others_read);
}

// A FIFO must never block a thread: it is not a regular file to any call.
TEST(SpecialFilesTest, FifoIsRefusedWithoutBlocking) {
  TempFolder temp;
  std::string fifo = temp.path("pipe");
  // The FIFO is made with the mkfifo command; a nonzero status means it could not be made, and the
  // test stops.
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  std::string contents;
  // Each call must refuse the FIFO instead of opening it, because opening a FIFO for reading or
  // writing waits until its other end is opened.
  EXPECT_FALSE(platform::readFile(temp.programPath("pipe"), contents));
  EXPECT_FALSE(platform::touchFile(temp.programPath("pipe")));
  EXPECT_FALSE(platform::isRegularFile(temp.programPath("pipe")));
  EXPECT_FALSE(platform::isDirectory(temp.programPath("pipe")));
  platform::File file;
  EXPECT_FALSE(file.open(temp.programPath("pipe"), platform::File::Write));
  EXPECT_FALSE(platform::copyFileAtomic(temp.programPath("pipe"), temp.programPath("copy")));
}

// The file is backdated 48 hours; after touching, its time must be past the old time plus 47
// hours, which leaves an hour of slack. Its contents stay the same, and a missing name is not
// created.
TEST(TouchFileTest, SetsModificationTimeOfExistingFileOnly) {
  TempFolder temp;
  temp.write("f", "data");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(temp.path("f"), old);
  ASSERT_TRUE(platform::touchFile(temp.programPath("f")));
  EXPECT_GT(fs::last_write_time(temp.path("f")), old + std::chrono::hours(47));
  EXPECT_EQ(temp.read("f"), "data");
  EXPECT_FALSE(platform::touchFile(temp.programPath("missing")));
  EXPECT_FALSE(fs::exists(temp.path("missing")));
}

TEST(FileTest, ModesAndReadLimit) {
  TempFolder temp;
  std::string path = temp.programPath("f");
  {
    platform::File file;
    ASSERT_TRUE(file.open(path, platform::File::CreateNew));
    ASSERT_TRUE(file.write("hello"));
    // CreateNew refuses an existing name even while the first handle still has it open.
    EXPECT_FALSE(platform::File().open(path, platform::File::CreateNew));
    EXPECT_EQ(platform::lastFileError(), FileError::Exists);
  }
  {
    platform::File file;
    ASSERT_TRUE(file.open(path, platform::File::Append));
    ASSERT_TRUE(file.write(" world"));
  }
  platform::File file;
  ASSERT_TRUE(file.open(path, platform::File::Read));
  // "hello" plus " world" appended gives 11 bytes.
  EXPECT_EQ(file.size(), 11);
  ASSERT_TRUE(file.seek(6));
  // The buffer starts zeroed, so after 5 bytes are read into its 16 the string comparison finds a
  // terminator.
  char buffer[16] = {};
  EXPECT_EQ(file.read(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "world");
  // A read at the end of the file returns 0, not an error.
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);

  std::string contents;
  // A limit of 4 returns the first 4 bytes and still counts as success.
  ASSERT_TRUE(platform::readFile(path, contents, 4));
  EXPECT_EQ(contents, "hell");
  EXPECT_FALSE(platform::readFile(temp.programPath(), contents)) << "a folder is not a file";
}

// A private file is a new regular file for this user alone, or nothing:
// whatever holds the name already (a file, a link to one, a folder) stays
// as it was.
TEST(FileTest, APrivateFileIsNewAndTheUsersAlone) {
  TempFolder temp;
  const std::string path = temp.programPath("private");
  {
    platform::File file;
    ASSERT_TRUE(file.open(path, platform::File::CreatePrivate));
    ASSERT_TRUE(file.write("part"));
  }
  // Masking with perms::all keeps only the permission bits, which must be exactly owner read and
  // write.
  EXPECT_EQ(std::filesystem::status(temp.path("private")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  temp.write("target", "kept");
  std::filesystem::create_symlink(temp.path("target"), temp.path("link"));
  std::filesystem::create_directory(temp.path("folder"));
  // Each existing kind of entry must be refused with Exists. The link's target still reads "kept"
  // afterwards, so nothing was written through the link.
  for (const char* name : {"private", "link", "folder"}) {
    EXPECT_FALSE(platform::File().open(temp.programPath(name), platform::File::CreatePrivate)) << name;
    EXPECT_EQ(platform::lastFileError(), FileError::Exists) << name;
  }
  std::string contents;
  ASSERT_TRUE(platform::readFile(path, contents));
  EXPECT_EQ(contents, "part");
  ASSERT_TRUE(platform::readFile(temp.programPath("target"), contents));
  EXPECT_EQ(contents, "kept");
}

TEST(FileLockTest, SecondHolderIsRefusedUntilUnlock) {
  TempFolder temp;
  std::string path = temp.programPath("lock");
  platform::FileLock first, second;
  // Two FileLock objects in one process still exclude each other on the same path.
  ASSERT_TRUE(first.tryLock(path));
  EXPECT_FALSE(second.tryLock(path));
  first.unlock();
  EXPECT_TRUE(second.tryLock(path));
  second.unlock();

  // A lock file this user may only read (made by another user in a shared
  // folder) still locks, and still keeps others out.
  fs::permissions(temp.path("lock"), fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
  // Nothing holds the lock at this point, since second unlocked it above, so first can take it
  // even though the file is read-only.
  ASSERT_TRUE(first.lock(path));
  EXPECT_FALSE(second.tryLock(path));
}

TEST(FolderCallsTest, MakeRemoveAndSearch) {
  TempFolder temp;
  std::string folder = temp.programPath("new");
  // A second makeDirectory on the same name fails with Exists.
  ASSERT_TRUE(platform::makeDirectory(folder));
  EXPECT_FALSE(platform::makeDirectory(folder));
  EXPECT_EQ(platform::lastFileError(), FileError::Exists);
  EXPECT_TRUE(platform::canSearch(folder));
  // The new folder must carry no group or others write bit.
  EXPECT_EQ(fs::status(temp.path("new")).permissions() & (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  temp.write("new/f", "");
  EXPECT_FALSE(platform::removeDirectory(folder));
  EXPECT_EQ(platform::lastFileError(), FileError::NotEmpty);
  // The test expects this backslash form to name the file written at new/f; otherwise the folder
  // would stay non-empty and the removal below would fail.
  ASSERT_TRUE(platform::removeFile(temp.programPath("new\\f")));
  EXPECT_TRUE(platform::removeDirectory(folder));
  EXPECT_FALSE(platform::isDirectory(folder));
}

// One row of the link-free table: below is the path under the root with "/" separators,
// lastMayBeLink allows the final part to be a link, and expected is the answer.
struct BeneathCase {
  const char* label;
  const char* below;  // below the root, "/" form
  bool lastMayBeLink;
  bool expected;
};

class LinkFreeTest : public ::testing::TestWithParam<BeneathCase> {};

// root/real/f, root/link -> real, root/flink -> real/f, rootlink -> root.
TEST_P(LinkFreeTest, NoPartAfterTheRootIsALink) {
  const BeneathCase& c = GetParam();
  TempFolder temp;
  fs::create_directories(temp.path("root/real"));
  temp.write("root/real/f", "x");
  fs::create_directory_symlink(temp.path("root/real"), temp.path("root/link"));
  fs::create_symlink(temp.path("root/real/f"), temp.path("root/flink"));
  const std::string below = c.below;
  // First the root is named directly.
  EXPECT_EQ(platform::isLinkFreeBelow(temp.programPath("root"), temp.programPath("root/" + below), c.lastMayBeLink),
            c.expected);
  // The root itself may be reached through a link.
  fs::create_directory_symlink(temp.path("root"), temp.path("rootlink"));
  // The same rows are run again with the root reached through rootlink; expecting the same answer
  // shows that only parts after the root are checked.
  EXPECT_EQ(platform::isLinkFreeBelow(temp.path("rootlink") + "/", temp.path("rootlink/" + below), c.lastMayBeLink),
            c.expected);
}

void PrintTo(const BeneathCase& c, std::ostream* os) { *os << c.label; }

// In these rows, a part that does not exist yet is not a link, so "real/new/deeper" and
// "none/link" pass. Trailing separators keep "link//" the last part. A "." after a link makes the
// link a middle part, so "link/." fails. A ".." part fails even when it ends at a real file.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFreeTest,
    ::testing::Values(BeneathCase{"PlainFile", "real/f", false, true},
                      BeneathCase{"TheRootItself", "", false, true},
                      BeneathCase{"NotYetMade", "real/new/deeper", false, true},
                      BeneathCase{"FolderLink", "link", false, false},
                      BeneathCase{"FileLink", "flink", false, false},
                      BeneathCase{"ThroughALink", "link/f", false, false},
                      BeneathCase{"ThroughALinkThatMayBeLast", "link/f", true, false},
                      BeneathCase{"LastPartALinkItself", "link", true, true},
                      BeneathCase{"LastPartWithSeparators", "link//", true, true},
                      BeneathCase{"DotAfterALink", "link/.", true, false},
                      BeneathCase{"DotAfterALinkAndSeparator", "link/./", true, false},
                      BeneathCase{"ParentPart", "real/../real/f", false, false},
                      BeneathCase{"AfterAMissingPart", "none/link", false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// "rootless/x" shares its first characters with "root" but is not below it, so the check must
// compare whole parts. The error is checked after the second refusal.
TEST(LinkFreeTest, APathNotBelowTheRootIsRefused) {
  TempFolder temp;
  fs::create_directories(temp.path("root"));
  fs::create_directories(temp.path("rootless"));
  EXPECT_FALSE(platform::isLinkFreeBelow(temp.programPath("root"), temp.programPath("rootless/x")));
  EXPECT_FALSE(platform::isLinkFreeBelow(temp.programPath("root"), temp.programPath("other")));
  EXPECT_EQ(platform::lastFileError(), FileError::Invalid);
}

// Sorting makes the comparison independent of the order the folder is read in.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MoveFileTest, CrossesFileSystemsWithoutReplacingOrLeavingCopies) {
  TempFolder temp;
  testsupport::OtherFileSystem other(temp.path("mounted"), temp.path());
  // Without a second file system the cross-device path cannot be reached, so the test is skipped
  // with the reason given.
  if (other.path().empty()) GTEST_SKIP() << other.why();
  const std::string target = other.path() + "/target";
  fs::create_directory(target);
  temp.write("upload", std::string(200000, 'u'));
  temp.write("second", "second");
  // A plain rename cannot do it.
  ASSERT_FALSE(platform::renameNoReplace(temp.programPath("upload"), target + "/x"));
  ASSERT_EQ(platform::lastFileError(), FileError::CrossDevice);

  ASSERT_TRUE(platform::moveFileNoReplace(temp.programPath("upload"), target + "/stored.bin"));
  EXPECT_FALSE(fs::exists(temp.path("upload")));
  std::ifstream stored(target + "/stored.bin", std::ios::binary);
  // The moved contents are compared byte for byte with the 200000 bytes written.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), std::string(200000, 'u'));

  // Onto an existing name: refused as a rename is, and nothing is left over.
  EXPECT_FALSE(platform::moveFileNoReplace(temp.programPath("second"), target + "/stored.bin"));
  EXPECT_EQ(platform::lastFileError(), FileError::Exists);
  EXPECT_EQ(temp.read("second"), "second");
  // Into a folder that does not exist.
  EXPECT_FALSE(platform::moveFileNoReplace(temp.programPath("second"), target + "/none/x"));
  EXPECT_EQ(platform::lastFileError(), FileError::NoEntry);
  // After both refusals the target folder holds only stored.bin, so no partial copy or temporary
  // file was left.
  EXPECT_EQ(namesIn(target), (std::vector<std::string>{"stored.bin"}));

  // On one file system it is the rename.
  ASSERT_TRUE(platform::moveFileNoReplace(temp.programPath("second"), temp.programPath("moved")));
  EXPECT_EQ(temp.read("moved"), "second");
}

}  // namespace

namespace {

TEST(SparseFileTest, ZerosBecomeHolesAndReleasedRangesReadAsZeros) {
  TempFolder temp;
  const std::string path = temp.programPath("sparse");
  const std::string zeros(1 << 20, '\0');
  const std::string data(8192, 'd');
  {
    platform::File file;
    // ReadWrite is expected to create the missing file here.
    ASSERT_TRUE(file.open(path, platform::File::ReadWrite));
    ASSERT_TRUE(file.writeSparse(data.data(), data.size()));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(file.writeSparse(zeros.data(), zeros.size()));
    // 8192 data bytes plus 8 runs of 1048576 zeros gives 8396800 bytes.
    EXPECT_EQ(file.size(), static_cast<std::int64_t>(data.size() + 8 * zeros.size()));
    // Releasing the first 4096 bytes leaves the size unchanged and makes them read as zeros.
    ASSERT_TRUE(file.releaseRange(0, 4096));
    EXPECT_EQ(file.size(), static_cast<std::int64_t>(data.size() + 8 * zeros.size()));
  }
  struct stat info {};
  ASSERT_EQ(::stat(temp.path("sparse").c_str(), &info), 0);
  // st_blocks counts 512-byte units, so storage under 1 MiB for an 8 MiB file shows the zero runs
  // were not written out.
  EXPECT_LT(info.st_blocks * 512, 1 << 20);
  const std::string contents = temp.read("sparse");
  // The expected bytes are 4096 zeros from the released range, the other 4096 'd' bytes, then 8
  // MiB of zeros.
  EXPECT_EQ(contents, std::string(4096, '\0') + std::string(4096, 'd') + std::string(8 << 20, '\0'));
}

TEST(SparseFileTest, FreeBytesOfAFolderAndOfNothing) {
  TempFolder temp;
  EXPECT_GT(platform::freeBytes(temp.programPath()), 0);
  // A missing path gives -1, with NoEntry as the error.
  EXPECT_EQ(platform::freeBytes(temp.programPath("missing")), -1);
  EXPECT_EQ(platform::lastFileError(), FileError::NoEntry);
}

}  // namespace
