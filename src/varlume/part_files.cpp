/*
 * Builds part-file and message-file names and paths, and writes one response's part files one
 * after another. VLPartWriter keeps the folder, request id and current part number. open starts at
 * part 0, next closes the current part and opens the following number, and discard closes and
 * deletes an unfinished part. Small writes collect in gathered_, which is written out when a write
 * would push it past kGathered or when the part closes.
 */
#include "varlume/part_files.h"

#include "foundation/strings.h"

namespace {

std::string inFolder(const std::string& folder, const std::string& name) {
  std::string path = folder;
  ensureTrailingSlash(path);
  return path + name;
}

}  // namespace

std::string partFileName(int id, int part) {
  return "vl" + std::to_string(id) + "_" + std::to_string(part) + ".tmp";
}

std::string partFilePath(const std::string& folder, int id, int part) {
  return inFolder(folder, partFileName(id, part));
}

std::string messageFilePath(const std::string& folder, int id) {
  return inFolder(folder, "vl" + std::to_string(id) + "_msg.tmp");
}

std::int64_t removePart(const std::string& path) {
  platform::FileStatus status;
  const bool known = platform::statPath(path, status);
  // The size is read before the removal, since the file is gone afterwards. A failed stat followed
  // by a successful removal gives 0.
  if (!platform::removeFile(path)) return -1;
  return known ? static_cast<std::int64_t>(status.size) : 0;
}

bool VLPartWriter::open(const std::string& folder, int id) {
  file_.close();
  folder_ = folder;
  id_ = id;
  part_ = 0;
  return openPart();
}

bool VLPartWriter::openPart() {
  bytes_ = 0;
  gathered_.clear();
  const std::string path = partFilePath(folder_, id_, part_);
  // Only a failure because the name already exists is retried, after that file is removed.
  if (file_.open(path, platform::File::CreatePrivate)) return true;
  // A file of that name left from before goes first.
  return platform::lastFileError() == platform::FileError::Exists && platform::removeFile(path) &&
         file_.open(path, platform::File::CreatePrivate);
}

bool VLPartWriter::write(const char* data, std::size_t length) {
  if (!file_.isOpen()) return false;
  if (length == 0) return true;
  // With 60000 bytes gathered and a write of 10000, the gathered bytes are written first and the
  // 10000 are then gathered, since 10000 is below kGathered.
  if (gathered_.size() + length > kGathered && !flush()) return false;
  // A write of kGathered bytes or more goes straight to the file, after the flush above, so bytes
  // keep their order.
  if (length >= kGathered) {
    if (!file_.write(data, length)) return false;
  } else {
    gathered_.append(data, length);
  }
  // bytes_ counts every byte accepted, including gathered bytes not written yet.
  bytes_ += length;
  return true;
}

bool VLPartWriter::flush() {
  // gathered_ is emptied even when the write fails, so those bytes are never tried again.
  const bool written = gathered_.empty() || file_.write(gathered_);
  gathered_.clear();
  return written;
}

bool VLPartWriter::close() {
  if (!file_.isOpen()) return true;
  if (flush() && file_.close()) return true;
  // A part that could not be finished is deleted rather than left half written.
  discard();
  return false;
}

void VLPartWriter::discard() {
  gathered_.clear();
  const bool open = file_.isOpen();
  file_.close();
  // The path is rebuilt from the current part_, so only the part being written is removed, and a
  // writer with no open file removes nothing.
  if (open) platform::removeFile(partFilePath(folder_, id_, part_));
}

bool VLPartWriter::next() {
  if (!close()) return false;
  // part_ advances only once the old part has closed; after a failed close no file is open and
  // part_ is unchanged.
  ++part_;
  return openPart();
}
