// A listing's entries in name order: sorted runs in memory, spilled to a
// spool file and merged when there is more than one.
#include "varlumefile/listing_sort.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kFixedRecordBytes = 1 + 8 + 8;  // folder flag, size, time
constexpr std::size_t kMinWindowBytes = 4096;
constexpr std::size_t kMaxWindowBytes = 65536;

bool byName(const platform::ListedEntry& a, const platform::ListedEntry& b) { return a.name < b.name; }

template <class T>
void appendRaw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T readRaw(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// Reads the records of one run back through a window of its own.
class VLListingSort::RunReader {
 public:
  RunReader(Run run, std::size_t window) : next_(run.offset), end_(run.offset + run.length), window_(window) {}

  // The run's next entry; false at its end, with `failed` set when the spool
  // could not be read or a record is cut.
  bool next(platform::File& spool, platform::ListedEntry& entry, bool& failed) {
    if (!take(spool, sizeof(std::uint32_t), failed)) return false;
    const std::uint32_t length = readRaw<std::uint32_t>(buffer_.data() + at_);
    at_ += sizeof length;
    if (!take(spool, length + kFixedRecordBytes, failed)) {
      failed = true;
      return false;
    }
    const char* at = buffer_.data() + at_;
    entry.name.assign(at, length);
    entry.isDirectory = at[length] != 0;
    entry.size = readRaw<std::uint64_t>(at + length + 1);
    entry.modificationTime = readRaw<std::int64_t>(at + length + 9);
    entry.modificationNanoseconds = 0;
    at_ += length + kFixedRecordBytes;
    return true;
  }

 private:
  // At least `count` unread bytes in the window; false at the run's end.
  bool take(platform::File& spool, std::size_t count, bool& failed) {
    if (buffer_.size() - at_ >= count) return true;
    buffer_.erase(0, at_);
    at_ = 0;
    const std::int64_t left = end_ - next_;
    if (left <= 0) {
      failed = failed || !buffer_.empty();
      return false;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(left, std::max(window_, count - buffer_.size())));
    const std::size_t had = buffer_.size();
    buffer_.resize(had + want);
    std::size_t got = 0;
    if (spool.seek(next_)) {
      while (got < want) {
        const long piece = spool.read(buffer_.data() + had + got, want - got);
        if (piece <= 0) break;
        got += static_cast<std::size_t>(piece);
      }
    }
    buffer_.resize(had + got);
    next_ += static_cast<std::int64_t>(got);
    if (got < want || buffer_.size() < count) {
      failed = true;
      return false;
    }
    return true;
  }

  std::int64_t next_;
  std::int64_t end_;
  std::size_t window_;
  std::string buffer_;
  std::size_t at_ = 0;
};

bool VLListingSort::add(platform::ListedEntry entry) {
  runBytes_ += sizeof entry + entry.name.size();
  run_.push_back(std::move(entry));
  ++count_;
  return runBytes_ < kRunBytes || spill();
}

bool VLListingSort::spill() {
  std::sort(run_.begin(), run_.end(), byName);
  if (!spool_.isOpen()) {
    platform::removeFile(spoolPath_);  // a name of an earlier run of the program
    if (!spool_.open(spoolPath_, platform::File::CreateNew)) return false;
  }
  if (!spool_.seek(spoolSize_)) return false;
  std::string records;
  std::int64_t length = 0;
  for (const platform::ListedEntry& entry : run_) {
    appendRaw(records, static_cast<std::uint32_t>(entry.name.size()));
    records += entry.name;
    records += entry.isDirectory ? '\1' : '\0';
    appendRaw(records, static_cast<std::uint64_t>(entry.size));
    appendRaw(records, static_cast<std::int64_t>(entry.modificationTime));
    if (records.size() >= kMaxWindowBytes) {
      if (!spool_.write(records)) return false;
      length += static_cast<std::int64_t>(records.size());
      records.clear();
    }
  }
  if (!spool_.write(records)) return false;
  length += static_cast<std::int64_t>(records.size());
  runs_.push_back(Run{spoolSize_, length});
  spoolSize_ += length;
  run_.clear();
  runBytes_ = 0;
  return true;
}

bool VLListingSort::forEach(const std::function<bool(const platform::ListedEntry&)>& each) {
  if (runs_.empty()) {
    std::sort(run_.begin(), run_.end(), byName);
    for (const platform::ListedEntry& entry : run_) {
      if (!each(entry)) return false;
    }
    return true;
  }
  if (!run_.empty() && !spill()) return false;
  std::vector<platform::ListedEntry>().swap(run_);  // the merge holds only its windows

  const std::size_t window = std::clamp(kRunBytes / runs_.size(), kMinWindowBytes, kMaxWindowBytes);
  std::vector<RunReader> readers;
  readers.reserve(runs_.size());
  std::vector<platform::ListedEntry> heads(runs_.size());
  std::vector<std::size_t> heap;  // runs with an entry in `heads`, smallest name on top
  const auto later = [&heads](std::size_t a, std::size_t b) { return byName(heads[b], heads[a]); };
  bool failed = false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    readers.emplace_back(runs_[i], window);
    if (readers[i].next(spool_, heads[i], failed)) heap.push_back(i);
  }
  if (failed) return false;
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const std::size_t i = heap.back();
    heap.pop_back();
    if (!each(heads[i])) return false;
    if (readers[i].next(spool_, heads[i], failed)) {
      heap.push_back(i);
      std::push_heap(heap.begin(), heap.end(), later);
    }
    if (failed) return false;
  }
  return true;
}
