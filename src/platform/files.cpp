// File calls on "\"-form paths, with named errors.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file_modes.h"
#include "platform/paths.h"

namespace platform {
namespace {

// Per thread, so each thread's lastFileError reports its own last failure. Successful calls never
// reset it, so it is meaningful only right after a false or -1 return.
thread_local FileError lastError = FileError::None;

// errno 0 maps to None and any code not listed to Other; EWOULDBLOCK from a non-blocking lock, for
// one, ends up as Other.
FileError errorFromErrno(int systemError) {
  switch (systemError) {
    case 0: return FileError::None;
    case EPERM: return FileError::Permission;
    case ENOENT: return FileError::NoEntry;
    case ENOMEM: return FileError::NoMemory;
    case EACCES: return FileError::Access;
    case EFAULT: return FileError::Fault;
    case EBUSY: return FileError::Busy;
    case EEXIST: return FileError::Exists;
    case EXDEV: return FileError::CrossDevice;
    case ENOTDIR: return FileError::NotDirectory;
    case EISDIR: return FileError::IsDirectory;
    case EINVAL: return FileError::Invalid;
    case ENOSPC: return FileError::NoSpace;
    case EROFS: return FileError::ReadOnly;
    case EMLINK: return FileError::TooManyLinks;
    case ENAMETOOLONG: return FileError::NameTooLong;
    case ENOTEMPTY: return FileError::NotEmpty;
    default: return FileError::Other;
  }
}

// Records errno as the thread's last error; always false for convenience.
bool failWithErrno() {
  lastError = errorFromErrno(errno);
  return false;
}

bool fail(FileError error) {
  lastError = error;
  return false;
}

// Seconds and nanoseconds are kept apart for both times; device plus inode identify the file
// itself, whatever name reached it.
void fillStatus(const struct stat& info, FileStatus& status) {
  status.isDirectory = S_ISDIR(info.st_mode);
  status.isRegular = S_ISREG(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modificationTime = static_cast<std::int64_t>(info.st_mtime);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.modificationNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  status.changeTime = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  status.changeNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
}

// close may overwrite errno; restoring it keeps the error of the step that actually failed for a
// later failWithErrno.
void closeKeepingErrno(int descriptor) {
  int saved = errno;
  ::close(descriptor);
  errno = saved;
}

// Opens a regular file without ever blocking on a FIFO or device; the
// descriptor is blocking again when returned. -1 with lastError set otherwise.
int openRegular(const std::string& path, int flags, mode_t mode = 0666) {
  std::string system = toSystemPath(path);
  struct stat info;
  // Checked before opening, because opening a FIFO or device can wait or act on it; existed also
  // decides below whether a newly created file gets the shared mode.
  const bool existed = ::stat(system.c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) {
    fail(S_ISDIR(info.st_mode) ? FileError::IsDirectory : FileError::Invalid);
    return -1;
  }
  int descriptor;
  do {
    // O_NONBLOCK keeps the open from waiting if a FIFO takes the name after the stat; O_NOCTTY
    // keeps a terminal from becoming the controlling one. EINTR is retried.
    descriptor = ::open(system.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (descriptor < 0 && errno == EINTR);
  // Only a file this call created gets the shared mode; a negative answer from sharedModeFor
  // leaves the mode that open and the umask gave.
  if (descriptor >= 0 && !existed && (flags & O_CREAT) != 0) {
    const int shared = sharedModeFor(system, false);
    if (shared >= 0) ::fchmod(descriptor, static_cast<mode_t>(shared));
  }
  if (descriptor < 0) {
    failWithErrno();
    return -1;
  }
  // The type is checked again on the descriptor, since the name may have been replaced between the
  // stat and the open.
  if (::fstat(descriptor, &info) != 0) {
    failWithErrno();
    closeKeepingErrno(descriptor);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(descriptor);
    fail(S_ISDIR(info.st_mode) ? FileError::IsDirectory : FileError::Invalid);
    return -1;
  }
  int current = ::fcntl(descriptor, F_GETFL);
  // Clears O_NONBLOCK so later reads and writes behave as on an ordinary blocking file; if F_GETFL
  // fails the flags are left as they are.
  if (current >= 0) ::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK);
  return descriptor;
}

// Loops over short writes: 100 bytes written as 60 and then 40 take two turns. EINTR is retried,
// any other error stops with lastError set.
bool writeAllTo(int descriptor, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(descriptor, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return failWithErrno();
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Declared ahead because createTemporaryBeside discards its file on a failed chmod.
void discardTemporary(int descriptor, const std::string& temporary);

// A new file beside `target` (same folder) under a name nobody else uses;
// `privateMode`: 0600, else the mode a replaced file had (or the shared one).
int createTemporaryBeside(const std::string& target, std::string& temporary, bool privateMode = false) {
  // Shared by every thread; fetch_add gives each attempt its own number, and with the process id
  // in the name no two callers in this or another process pick the same one.
  static std::atomic<unsigned> counter{0};
  std::string system = toSystemPath(target);
  std::size_t slash = system.find_last_of('/');
  // folder keeps its trailing "/", and is empty for a bare name, which puts the temporary file in
  // the current folder.
  std::string folder = slash == std::string::npos ? std::string() : system.substr(0, slash + 1);
  // A replaced file keeps its permissions (its read-only attribute too).
  struct stat existing;
  bool keepMode = ::stat(system.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // Up to 100 names: a taken name (EEXIST) or an interruption moves on to the next number; other
  // errors stop at once, and after 100 tries the result is Exists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + ".vltmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor >= 0) {
      // A private file that cannot be made 0600 is removed rather than returned; the other two
      // chmod calls are best effort and their results are ignored.
      if (privateMode) {
        if (::fchmod(descriptor, 0600) != 0) {
          failWithErrno();
          discardTemporary(descriptor, temporary);
          return -1;
        }
      } else if (keepMode) {
        ::fchmod(descriptor, existing.st_mode & 07777);
      } else if (const int shared = sharedModeFor(system, false); shared >= 0) {
        ::fchmod(descriptor, static_cast<mode_t>(shared));
      }
      return descriptor;
    }
    if (errno != EEXIST && errno != EINTR) {
      failWithErrno();
      return -1;
    }
  }
  fail(FileError::Exists);
  return -1;
}

// Finishes a temporary file: flush to disk, close, rename over `target`.
// The temporary file is gone afterwards whatever happened.
bool commitTemporary(int descriptor, const std::string& temporary, const std::string& target) {
  // fsync before rename means the target name moves to data already on disk. Each later step runs
  // only while okay holds, and close always runs, so the descriptor is gone either way.
  bool okay = ::fsync(descriptor) == 0 || failWithErrno();
  if (::close(descriptor) != 0 && okay) okay = failWithErrno();
  if (okay && ::rename(temporary.c_str(), toSystemPath(target).c_str()) != 0) okay = failWithErrno();
  // After a successful rename the temporary name no longer exists; on any failure it is unlinked
  // here.
  if (!okay) ::unlink(temporary.c_str());
  return okay;
}

void discardTemporary(int descriptor, const std::string& temporary) {
  int saved = errno;
  ::close(descriptor);
  ::unlink(temporary.c_str());
  errno = saved;
}

// Copies what is left of `source` to `target`; false (lastError set) on a
// failed read or write.
bool copyAll(int source, int target) {
  // Reads from the source's current position in 64 KiB pieces; a read of 0 bytes marks the end,
  // and EINTR is retried.
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failWithErrno();
    if (got == 0) return true;
    if (!writeAllTo(target, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// A temporary file beside `to` holding all of `from`, open for writing;
// -1 (lastError set, nothing left behind) on any failure.
int copyIntoTemporaryBeside(const std::string& from, const std::string& to, std::string& temporary) {
  // Going through openRegular refuses a folder, FIFO or device as the source.
  int source = openRegular(from, O_RDONLY);
  if (source < 0) return -1;
  int target = createTemporaryBeside(to, temporary);
  if (target < 0) {
    closeKeepingErrno(source);
    return -1;
  }
  // On success the returned descriptor is still open and not yet synced; the caller commits or
  // discards it.
  const bool copied = copyAll(source, target);
  closeKeepingErrno(source);
  if (!copied) {
    discardTemporary(target, temporary);
    return -1;
  }
  return target;
}

}  // namespace

FileError lastFileError() { return lastError; }

bool statPath(const std::string& path, FileStatus& status) {
  struct stat info;
  // stat follows links, so this describes what a link points to; linkStatusOf below uses lstat to
  // describe the link itself.
  if (::stat(toSystemPath(path).c_str(), &info) != 0) return failWithErrno();
  fillStatus(info, status);
  return true;
}

bool linkStatusOf(const std::string& path, FileStatus& status) {
  struct stat info;
  if (::lstat(toSystemPath(path).c_str(), &info) != 0) return failWithErrno();
  fillStatus(info, status);
  return true;
}

bool isDirectory(const std::string& path) {
  FileStatus status;
  // False both for a non-folder and for a failed stat; only the latter sets lastError.
  return statPath(path, status) && status.isDirectory;
}

bool isRegularFile(const std::string& path) {
  FileStatus status;
  return statPath(path, status) && status.isRegular;
}

bool canSearch(const std::string& path) {
  if (!isDirectory(path)) return false;
  // AT_EACCESS checks with the effective user and group; execute permission on a folder is what
  // allows entering and looking up names in it.
  if (::faccessat(AT_FDCWD, toSystemPath(path).c_str(), X_OK, AT_EACCESS) != 0) return failWithErrno();
  return true;
}

bool makeDirectory(const std::string& path) {
  const std::string system = toSystemPath(path);
  // mkdir's 0755 is reduced by the umask; the shared mode is then applied with chmod, which the
  // umask does not touch, and its result is ignored.
  if (::mkdir(system.c_str(), 0755) != 0) return failWithErrno();
  if (const int shared = sharedModeFor(system, true); shared >= 0) ::chmod(system.c_str(), static_cast<mode_t>(shared));
  return true;
}

bool removeDirectory(const std::string& path) {
  if (::rmdir(toSystemPath(path).c_str()) != 0) {
    // Linux may answer EEXIST for a folder that is not empty.
    if (errno == EEXIST) errno = ENOTEMPTY;
    return failWithErrno();
  }
  return true;
}

bool removeFile(const std::string& path) {
  // unlink removes files and links only; a folder makes it fail.
  if (::unlink(toSystemPath(path).c_str()) != 0) return failWithErrno();
  return true;
}

namespace {

// One folder of the removal walk: its name in the folder above, its identity
// and its open listing (null when closed to save descriptors).
struct WalkLevel {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  DIR* stream = nullptr;
};

// The most listings a removal keeps open at once, so a deep tree costs at most this many
// descriptors.
constexpr std::size_t kOpenWalkLevels = 16;

// Opens the folder `name` inside `folder` without following a link; its
// listing and identity, or false (lastError set).
bool openWalkLevel(int folder, const char* name, WalkLevel& level) {
  int descriptor;
  do {
    // O_DIRECTORY with O_NOFOLLOW makes a link fail instead of being entered, so the walk never
    // leaves the tree through one.
    descriptor = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return failWithErrno();
  struct stat info;
  if (::fstat(descriptor, &info) != 0) {
    failWithErrno();
    closeKeepingErrno(descriptor);
    return false;
  }
  level.device = info.st_dev;
  level.inode = info.st_ino;
  // On success the DIR stream owns the descriptor and closedir closes it; only on failure is the
  // descriptor closed here.
  level.stream = ::fdopendir(descriptor);
  if (level.stream == nullptr) {
    failWithErrno();
    closeKeepingErrno(descriptor);
    return false;
  }
  return true;
}

void closeWalk(std::vector<WalkLevel>& levels) {
  for (WalkLevel& level : levels) {
    if (level.stream != nullptr) ::closedir(level.stream);
    level.stream = nullptr;
  }
}

// Keeps at most kOpenWalkLevels listings open: the oldest open one is closed
// (and read again from its start when the walk comes back to it).
void limitOpenLevels(std::vector<WalkLevel>& levels) {
  std::size_t open = 0;
  for (const WalkLevel& level : levels) open += level.stream != nullptr;
  // levels run from the starting folder to the deepest, so the oldest open ones close first: with
  // 17 open after entering a folder, only the first open level is closed.
  for (WalkLevel& level : levels) {
    if (open <= kOpenWalkLevels) return;
    if (level.stream == nullptr) continue;
    ::closedir(level.stream);
    level.stream = nullptr;
    --open;
  }
}

// Back from the emptied top level to the one above: its listing (opened again
// through ".." when it was closed, and then only if it is still the same
// folder) and the removal of the emptied folder.
bool leaveWalkLevel(std::vector<WalkLevel>& levels) {
  // A copy of the finished level, because pop_back would destroy the one its name and stream are
  // read from.
  WalkLevel done = levels.back();
  levels.pop_back();
  WalkLevel& above = levels.back();
  bool okay = true;
  if (above.stream == nullptr) {
    WalkLevel reopened;
    // Goes up through ".." of the folder just emptied, relative to its own descriptor, so the path
    // above does not matter; device and inode then confirm it is the same folder as before.
    okay = openWalkLevel(::dirfd(done.stream), "..", reopened);
    if (okay && (reopened.device != above.device || reopened.inode != above.inode)) {
      ::closedir(reopened.stream);
      okay = fail(FileError::Invalid);  // moved away meanwhile: never go up elsewhere
    } else if (okay) {
      above.stream = reopened.stream;
    }
  }
  ::closedir(done.stream);
  if (!okay) return false;
  // Removed by name relative to the folder above; an entry that appeared meanwhile makes this fail
  // with ENOTEMPTY, which stops the walk.
  if (::unlinkat(::dirfd(above.stream), done.name.c_str(), AT_REMOVEDIR) != 0) {
    if (errno == EEXIST) errno = ENOTEMPTY;
    return failWithErrno();
  }
  return true;
}

// Removes one entry of the top level's listing: a file or link at once, a
// folder by entering it.
bool removeWalkEntry(std::vector<WalkLevel>& levels, const struct dirent* entry) {
  const int folder = ::dirfd(levels.back().stream);
  // d_type may be DT_UNKNOWN, so a plain unlink is tried first; for a folder it fails with EISDIR
  // or EPERM and the code goes on to enter it.
  if (entry->d_type != DT_DIR) {
    if (::unlinkat(folder, entry->d_name, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return failWithErrno();
  }
  WalkLevel inner;
  inner.name = entry->d_name;
  if (!openWalkLevel(folder, entry->d_name, inner)) {
    // A folder swapped for a file or link since the listing goes as what it is now.
    if (lastError != FileError::NotDirectory && errno != ELOOP) return false;
    if (::unlinkat(folder, entry->d_name, 0) != 0) return failWithErrno();
    return true;
  }
  // From the next turn of the walk the new folder is the top level whose listing is read;
  // limitOpenLevels may close an older one.
  levels.push_back(std::move(inner));
  limitOpenLevels(levels);
  return true;
}

}  // namespace

bool removeTree(const std::string& path) {
  std::string system = toSystemPath(path);
  // The folder itself, not what a link names: a trailing "/" would follow it.
  while (system.size() > 1 && system.back() == '/') system.pop_back();
  // One level for the starting folder; its name stays empty because that folder is removed by path
  // at the end.
  std::vector<WalkLevel> levels(1);
  if (!openWalkLevel(AT_FDCWD, system.c_str(), levels.front())) return false;
  bool okay = true;
  while (okay) {
    // readdir returns null both at the end and on error, so errno is cleared beforehand to tell
    // them apart.
    errno = 0;
    const struct dirent* entry = ::readdir(levels.back().stream);
    if (entry != nullptr) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      okay = removeWalkEntry(levels, entry);
    } else if (errno != 0) {
      okay = failWithErrno();
    } else if (levels.size() == 1) {
      break;  // everything inside is gone
    } else {
      okay = leaveWalkLevel(levels);
    }
  }
  closeWalk(levels);
  // Every remaining listing is closed even after a failure; the emptied starting folder is removed
  // last, by path.
  return okay && removeDirectory(fromSystemPath(system));
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  std::string source = toSystemPath(from);
  std::string target = toSystemPath(to);
  // RENAME_NOREPLACE checks and renames in one step: an existing target gives EEXIST and leaves
  // both names alone.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return failWithErrno();

  // The file system may not know the flag (EINVAL also means "a folder into
  // itself", which the plain rename below reports again).
  struct stat info;
  if (::lstat(source.c_str(), &info) != 0) return failWithErrno();
  if (!S_ISDIR(info.st_mode)) {
    // Fallback for a non-folder: link refuses an existing target with EEXIST, which gives the same
    // no-replace rule. If the source cannot then be unlinked, the new link is removed again and
    // the source's errno reported.
    if (::link(source.c_str(), target.c_str()) == 0) {
      if (::unlink(source.c_str()) == 0) return true;
      int saved = errno;
      ::unlink(target.c_str());
      errno = saved;
      return failWithErrno();
    }
    if (errno == EEXIST) return failWithErrno();
  }
  // lstat counts a link at the target, even one pointing nowhere, as taken; otherwise a plain
  // rename moves the source.
  if (::lstat(target.c_str(), &info) == 0) return fail(FileError::Exists);
  if (::rename(source.c_str(), target.c_str()) != 0) return failWithErrno();
  return true;
}

std::int64_t freeBytes(const std::string& path) {
  struct statvfs info;
  if (::statvfs(toSystemPath(path).c_str(), &info) != 0) {
    failWithErrno();
    return -1;
  }
  // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
  // 4096000. -1 with lastError set when the statvfs call fails.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

bool setWritable(const std::string& path, bool writable) {
  std::string system = toSystemPath(path);
  struct stat info;
  if (::stat(system.c_str(), &info) != 0) return failWithErrno();
  // Keeps all permission bits, special ones too; writable adds only the owner's write bit,
  // read-only removes all three write bits.
  mode_t mode = info.st_mode & 07777;
  if (writable) {
    mode |= S_IWUSR;
  } else {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  if (::chmod(system.c_str(), mode) != 0) return failWithErrno();
  return true;
}

bool touchFile(const std::string& path) {
  // Opened without O_CREAT, so the file must exist and be writable; UTIME_OMIT keeps the access
  // time and UTIME_NOW sets the modification time.
  int descriptor = openRegular(path, O_WRONLY);
  if (descriptor < 0) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_NOW;
  bool okay = ::futimens(descriptor, times) == 0 || failWithErrno();
  closeKeepingErrno(descriptor);
  return okay;
}

bool listFolder(const std::string& path, std::vector<ListedEntry>& entries) {
  // Cleared first, so a folder that cannot be opened leaves the list empty; the result is sorted
  // by byte order of the names.
  entries.clear();
  FolderReader reader;
  if (!reader.open(path)) return false;
  ListedEntry listed;
  while (reader.next(listed)) entries.push_back(std::move(listed));
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return true;
}

FolderReader::~FolderReader() {
  if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
}

bool FolderReader::open(const std::string& path) {
  // Opening again closes any earlier listing and forgets an earlier failure.
  if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
  stream_ = nullptr;
  failed_ = false;
  // open with O_CLOEXEC followed by fdopendir keeps the listing's descriptor from passing into
  // started programs.
  const int folder = ::open(toSystemPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (folder < 0) return failWithErrno();
  stream_ = ::fdopendir(folder);
  if (stream_ == nullptr) {
    failWithErrno();
    closeKeepingErrno(folder);
    return false;
  }
  return true;
}

bool FolderReader::next(ListedEntry& listed) {
  DIR* stream = static_cast<DIR*>(stream_);
  if (stream == nullptr) return false;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      // failed_ tells a read error from the plain end of the listing; both return false.
      failed_ = errno != 0;
      if (failed_) failWithErrno();
      return false;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info;
    // An entry that vanished since readdir is left out.
    if (::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    listed.name = entry->d_name;
    listed.isDirectory = S_ISDIR(info.st_mode);
    // Folders are listed with size 0 whatever the system reports.
    listed.size = listed.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
    listed.modificationTime = static_cast<std::int64_t>(info.st_mtime);
    listed.modificationNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return true;
  }
}

bool readFile(const std::string& path, std::string& contents, std::size_t maxBytes) {
  contents.clear();
  int descriptor = openRegular(path, O_RDONLY);
  if (descriptor < 0) return false;
  char buffer[65536];
  // Reads at most maxBytes and still returns true when the file is longer: with maxBytes 100000 it
  // reads 65536 and then 34464 bytes. A read error empties contents.
  while (contents.size() < maxBytes) {
    std::size_t want = std::min(sizeof buffer, maxBytes - contents.size());
    ssize_t got = ::read(descriptor, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      failWithErrno();
      closeKeepingErrno(descriptor);
      contents.clear();
      return false;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return true;
}

namespace {

// Write to a temporary beside path, then commit: readers of path see either the old contents or
// the complete new ones.
bool writeAtomic(const std::string& path, const std::string& contents, bool privateMode) {
  std::string temporary;
  int descriptor = createTemporaryBeside(path, temporary, privateMode);
  if (descriptor < 0) return false;
  if (!writeAllTo(descriptor, contents.data(), contents.size())) {
    discardTemporary(descriptor, temporary);
    return false;
  }
  return commitTemporary(descriptor, temporary, path);
}

}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& contents) {
  return writeAtomic(path, contents, false);
}

bool writePrivateFileAtomic(const std::string& path, const std::string& contents) {
  return writeAtomic(path, contents, true);
}

bool copyFileAtomic(const std::string& from, const std::string& to) {
  std::string temporary;
  int target = copyIntoTemporaryBeside(from, to, temporary);
  if (target < 0) return false;
  // The temporary keeps the permissions of a file it replaces, as createTemporaryBeside arranges.
  return commitTemporary(target, temporary, to);
}

bool moveFileNoReplace(const std::string& from, const std::string& to) {
  if (renameNoReplace(from, to)) return true;
  // Only a move across file systems (EXDEV) falls back to copying; every other failure of the
  // rename is final.
  if (lastError != FileError::CrossDevice) return false;
  std::string temporary;
  int target = copyIntoTemporaryBeside(from, to, temporary);
  if (target < 0) return false;
  bool okay = ::fsync(target) == 0 || failWithErrno();
  if (::close(target) != 0 && okay) okay = failWithErrno();
  // The copy takes the name only when nothing has it, as a rename would.
  okay = okay && renameNoReplace(fromSystemPath(temporary), to);
  if (!okay) {
    const FileError error = lastError;
    ::unlink(temporary.c_str());
    return fail(error);
  }
  ::unlink(toSystemPath(from).c_str());
  return true;
}

bool isLinkFreeBelow(const std::string& root, const std::string& path, bool lastMayBeLink) {
  std::string base = toSystemPath(root);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string full = toSystemPath(path);
  while (full.size() > base.size() && full.back() == '/') full.pop_back();
  // Example: root "/srv" and path "/srv/a/b" check "/srv/a" and then "/srv/a/b"; the root itself
  // is not checked. "/srvx" passes the prefix test but is refused on the next line.
  if (full.compare(0, base.size(), base) != 0) return fail(FileError::Invalid);
  // A root of "/" is exempt, since the character after it is never "/".
  if (full.size() > base.size() && full[base.size()] != '/' && base != "/") return fail(FileError::Invalid);
  std::string current = base;
  std::size_t start = base.size();
  while (start < full.size()) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return fail(FileError::Invalid);
    if (part == ".") continue;  // the folder before it, checked already
    current += (current.back() == '/' ? "" : "/") + part;
    struct stat info;
    // What does not exist yet is no link; what cannot be looked at is left
    // to the call that uses the path.
    if (::lstat(current.c_str(), &info) != 0) return true;
    // start passes full.size() only after the last part, so lastMayBeLink spares just the final
    // name.
    if (S_ISLNK(info.st_mode) && !(lastMayBeLink && start > full.size())) return fail(FileError::Invalid);
  }
  return true;
}

// ReplacingFile

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& target) {
  // Any unfinished earlier temporary is removed first; on failure temporary_ is cleared so discard
  // has nothing to do.
  discard();
  descriptor_ = createTemporaryBeside(target, temporary_);
  if (descriptor_ < 0) {
    temporary_.clear();
    return false;
  }
  target_ = target;
  return true;
}

bool ReplacingFile::write(const void* data, std::size_t length) {
  if (descriptor_ < 0) return fail(FileError::Invalid);
  return writeAllTo(descriptor_, static_cast<const char*>(data), length);
}

bool ReplacingFile::commit() {
  if (descriptor_ < 0) return fail(FileError::Invalid);
  // The descriptor is closed and the temporary file gone whatever the result, so the object is
  // closed afterwards.
  const bool okay = commitTemporary(descriptor_, temporary_, target_);
  descriptor_ = -1;
  temporary_.clear();
  return okay;
}

void ReplacingFile::discard() {
  // Also run by the destructor, so an object never committed leaves the target untouched and no
  // temporary behind.
  if (descriptor_ < 0) return;
  discardTemporary(descriptor_, temporary_);
  descriptor_ = -1;
  temporary_.clear();
}

// File

File::~File() { close(); }

// The moved-from object gets -1, so its destructor closes nothing.
File::File(File&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

bool File::open(const std::string& path, Mode mode) {
  close();
  int flags = O_RDONLY;
  switch (mode) {
    case Read: flags = O_RDONLY; break;
    // Every mode but CreatePrivate goes through openRegular: created files start at 0666 less the
    // umask, or the shared mode.
    case Write: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case Append: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case ReadWrite: flags = O_RDWR | O_CREAT; break;
    case CreateNew: flags = O_RDWR | O_CREAT | O_EXCL; break;
    case CreatePrivate: {
      // O_EXCL makes a new regular file or nothing: no status to check.
      const std::string system = toSystemPath(path);
      do {
        // Made 0600 from the start, and O_EXCL with O_NOFOLLOW refuses any existing name, a link
        // included.
        descriptor_ = ::open(system.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      } while (descriptor_ < 0 && errno == EINTR);
      return descriptor_ >= 0 || failWithErrno();
    }
  }
  descriptor_ = openRegular(path, flags);
  return descriptor_ >= 0;
}

bool File::close() {
  if (descriptor_ < 0) return true;
  const int result = ::close(descriptor_);
  descriptor_ = -1;
  // The descriptor counts as closed in every case; EINTR from close is not reported as a failure.
  return result == 0 || errno == EINTR;
}

// Returns the bytes one read gave, which may be fewer than length; 0 means end of file and -1 an
// error with lastError set.
long File::read(void* buffer, std::size_t length) {
  if (descriptor_ < 0) {
    fail(FileError::Invalid);
    return -1;
  }
  for (;;) {
    ssize_t got = ::read(descriptor_, buffer, length);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      failWithErrno();
      return -1;
    }
  }
}

bool File::write(const void* data, std::size_t length) {
  if (descriptor_ < 0) return fail(FileError::Invalid);
  return writeAllTo(descriptor_, static_cast<const char*>(data), length);
}

bool File::writeSparse(const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  // All zero when the first byte is 0 and every byte equals the next. Then 4096 zero bytes move
  // the position 4096 on and set the file length there, without writing any data.
  if (length == 0 || bytes[0] != 0 || std::memcmp(bytes, bytes + 1, length - 1) != 0) return write(data, length);
  if (descriptor_ < 0) return fail(FileError::Invalid);
  const off_t end = ::lseek(descriptor_, static_cast<off_t>(length), SEEK_CUR);
  if (end < 0 || ::ftruncate(descriptor_, end) != 0) return failWithErrno();
  return true;
}

bool File::releaseRange(std::int64_t offset, std::int64_t length) {
  if (descriptor_ < 0) return fail(FileError::Invalid);
  if (length <= 0) return true;
  // Punches a hole: the range reads back as zeros and frees its blocks, while KEEP_SIZE leaves the
  // length alone. A length of zero or less does nothing.
  if (::fallocate(descriptor_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) != 0) {
    return failWithErrno();
  }
  return true;
}

bool File::seek(std::int64_t offset) {
  if (descriptor_ < 0) return fail(FileError::Invalid);
  if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) return failWithErrno();
  return true;
}

std::int64_t File::size() const {
  struct stat info;
  // -1 when closed or when fstat fails, without setting lastError.
  if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool File::flush() {
  if (descriptor_ < 0) return fail(FileError::Invalid);
  if (::fsync(descriptor_) != 0) return failWithErrno();
  return true;
}

// FileLock

namespace {

int lockDescriptor(const std::string& path, int operation) {
  const std::string system = toSystemPath(path);
  // O_EXCL first shows whether this call made the lock file, so only a new one gets the shared
  // mode; an existing one is opened as it is.
  int descriptor = ::open(system.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor >= 0) {
    if (const int shared = sharedModeFor(system, false); shared >= 0) ::fchmod(descriptor, static_cast<mode_t>(shared));
  } else if (errno == EEXIST) {
    descriptor = ::open(system.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  }
  // A lock file that another user made (a shared folder) may be read-only to
  // this one; flock needs no write access.
  if (descriptor < 0 && errno == EACCES) {
    descriptor = ::open(system.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (descriptor < 0) {
    failWithErrno();
    return -1;
  }
  int result;
  do {
    // LOCK_EX waits until the lock is free; with LOCK_NB a held lock fails at once. EINTR is
    // retried.
    result = ::flock(descriptor, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    failWithErrno();
    closeKeepingErrno(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(const std::string& path) {
  unlock();
  // Any lock this object already held is released first.
  descriptor_ = lockDescriptor(path, LOCK_EX);
  return descriptor_ >= 0;
}

bool FileLock::tryLock(const std::string& path) {
  unlock();
  descriptor_ = lockDescriptor(path, LOCK_EX | LOCK_NB);
  return descriptor_ >= 0;
}

void FileLock::unlock() {
  if (descriptor_ >= 0) {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

}  // namespace platform
