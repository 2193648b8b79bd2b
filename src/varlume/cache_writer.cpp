/*
 * Copies an upstream answer into its cache file as it passes through. Bytes are buffered until the
 * head is whole; begin then checks status, fields and declared size, makes the folders and opens
 * the output, or drops. While copying, every byte goes to the output with the running size checked
 * against the bound. finish commits a kept copy and reports it to the cache bound; any other
 * outcome discards the output and removes the file at the path.
 */
#include "varlume/cache_writer.h"

#include <utility>
#include <vector>

#include "foundation/strings.h"
#include "varlume/cache_bound.h"
#include "varlume/response_parts.h"
#include "varlume/startup_folders.h"

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The head's lines, upper-cased, each without its line end.
std::vector<std::string> upperLines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    lines.push_back(toUpper(trim(head.substr(start, end - start), true)));
    start = end + 1;
  }
  return lines;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool headAllowsCopy(const std::string& head) {
  bool framed = false;
  for (const std::string& field : upperLines(head)) {
    // "SET-COOKIE" has no colon, so any field name starting with it refuses the copy; without
    // Content-Length or chunked framing the copy is refused too.
    if (startsWith(field, "SET-COOKIE")) return false;
    if (startsWith(field, "CACHE-CONTROL:") && field.find("NO-STORE") != std::string::npos) return false;
    if (startsWith(field, "CONTENT-LENGTH:")) framed = true;
    if (startsWith(field, "TRANSFER-ENCODING:") && field.find("CHUNKED") != std::string::npos) framed = true;
  }
  return framed;
}

std::int64_t declaredLength(const std::string& head) {
  for (const std::string& field : upperLines(head)) {
    if (!startsWith(field, "CONTENT-LENGTH:")) continue;
    const std::string value = trim(field.substr(15), true);
    // At most 18 digits keeps length below 2^63. A non-digit or empty value gives -1, as does a
    // missing field, and only the first Content-Length counts.
    if (value.empty() || value.size() > 18) return -1;
    std::int64_t length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return -1;
      length = length * 10 + (c - '0');
    }
    return length;
  }
  return -1;
}

VLCacheWriter::VLCacheWriter(std::string path) : path_(std::move(path)) {}

void VLCacheWriter::append(const char* data, std::size_t length) {
  if (state_ == State::Copying) {
    write(data, length);
    return;
  }
  if (state_ != State::Head) return;
  pending_.append(data, length);
  VLFinalHead head;
  if (takeFinalHead(pending_, head)) {
    pending_.clear();
    begin(head.head, head.rest);
  } else if (pending_.size() > kLongestHead) {
    drop();
  }
}

void VLCacheWriter::appendFile(const std::string& partPath) {
  if (state_ == State::Dropped) return;
  platform::File part;
  if (!part.open(partPath, platform::File::Read)) {
    drop();
    return;
  }
  std::vector<char> buffer(VLResponseParts::kPiece);
  for (;;) {
    const long got = part.read(buffer.data(), buffer.size());
    // A read error drops the copy; a read of 0 bytes ends the file.
    if (got < 0) drop();
    if (got <= 0 || state_ == State::Dropped) return;
    append(buffer.data(), static_cast<std::size_t>(got));
  }
}

void VLCacheWriter::begin(const std::string& head, const std::string& rest) {
  const std::int64_t length = declaredLength(head);
  // An answer that says it is larger than the cache keeps is given up at once.
  if (headStatus(head) != 200 || !headAllowsCopy(head) ||
      (length >= 0 && !cacheMayKeep(head.size() + static_cast<std::uint64_t>(length)))) {
    drop();
    return;
  }
  // The folders made for the copy count with it once it is kept.
  folderFootprint_ = missingFolderFootprint(path_);
  // missingFolderFootprint ran before makeFolderPath, since it counts only folders still to be
  // made.
  if (!makeFolderPath(folderOf(path_)) || !out_.open(path_)) {
    drop();
    return;
  }
  state_ = State::Copying;
  write(head.data(), head.size());
  write(rest.data(), rest.size());
}

void VLCacheWriter::write(const char* data, std::size_t length) {
  written_ += length;
  // written_ includes the head, so a copy without a declared length is dropped as soon as the
  // running total exceeds an eighth of the bound.
  if (!cacheMayKeep(written_) || !out_.write(data, length)) drop();
}

void VLCacheWriter::drop() {
  state_ = State::Dropped;
  pending_.clear();
  out_.discard();
}

bool VLCacheWriter::finish() {
  if (state_ == State::Copying) {
    VLCacheAddition addition = planCacheCopy(path_, written_);
    addition.footprint += folderFootprint_;
    if (addition.keep && out_.commit()) {
      // Dropped after the commit, so later appends are ignored.
      state_ = State::Dropped;
      cacheCopyStored(addition);
      return true;
    }
  }
  drop();
  // This also deletes any copy stored earlier at the path.
  platform::removeFile(path_);
  return false;
}
