// The copy of an answer that the cache is to keep, written while the answer
// goes by: its bytes are appended in order to a temporary file beside the
// cache file, which takes the cache file's place only when the answer ended
// whole. A copy holds the answer from its final head on, and only a 200
// answer the server lets anyone keep (no Cache-Control: no-store, no
// Set-Cookie) whose end is framed (a length or chunks) is kept, and only
// while it stays within what the cache keeps (cacheMayKeep): past that it is
// given up at once. A writer destroyed before finish (the answer was cut)
// leaves no file behind and changes nothing in the cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

class VLCacheWriter {
 public:
  // `path` is the cache file (programs' "\" form).
  explicit VLCacheWriter(std::string path);
  VLCacheWriter(const VLCacheWriter&) = delete;
  VLCacheWriter& operator=(const VLCacheWriter&) = delete;

  // The answer's next bytes.
  void append(const char* data, std::size_t length);
  // A part file of the answer, whole; one that cannot be read ends the copy
  // (a copy with a hole is never kept).
  void appendFile(const std::string& partPath);
  // The answer ended whole: true when the copy took the cache file's place.
  // Otherwise the stale copy there goes too, so the next request reaches
  // the site.
  bool finish();
  // False once the answer is known not to be kept.
  bool keeping() const { return state_ != State::Dropped; }

 private:
  enum class State { Head, Copying, Dropped };
  // Decides on the final head in pending_ and starts the copy with it.
  void begin(const std::string& head, const std::string& rest);
  void write(const char* data, std::size_t length);
  void drop();

  std::string path_;
  State state_ = State::Head;
  std::string pending_;  // the bytes before the final head is whole
  std::uint64_t written_ = 0;
  std::int64_t folderFootprint_ = 0;  // of the folders made for the copy
  platform::ReplacingFile out_;
};

// A head (status line to the empty line) that lets a copy be kept: no
// Set-Cookie, no "no-store" among the Cache-Control directives (any case),
// and a Content-Length or chunked framing.
bool headAllowsCopy(const std::string& head);
// The Content-Length the head declares; -1 when none can be read.
std::int64_t declaredLength(const std::string& head);
