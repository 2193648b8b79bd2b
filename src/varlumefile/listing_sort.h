// The entries of a folder listing put into name order (bytewise) with a
// bounded amount of memory: entries are taken in runs of about kRunBytes,
// each run is sorted and, once a second one begins, spilled to a spool file;
// reading merges the runs. A listing of any size holds about kRunBytes and a
// read window per run at once. The spool file is made on the first spill and
// left on disk for its owner to remove.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

class VLListingSort {
 public:
  static constexpr std::size_t kRunBytes = 512 * 1024;

  explicit VLListingSort(std::string spoolPath) : spoolPath_(std::move(spoolPath)) {}

  // False when a run could not be spilled.
  bool add(platform::ListedEntry entry);
  std::int64_t count() const { return count_; }
  // Calls `each` for every entry added, in name order; false when the spool
  // could not be read or `each` returned false. Once only.
  bool forEach(const std::function<bool(const platform::ListedEntry&)>& each);

 private:
  struct Run {
    std::int64_t offset = 0;
    std::int64_t length = 0;
  };
  class RunReader;

  bool spill();

  std::string spoolPath_;
  platform::File spool_;
  std::int64_t spoolSize_ = 0;
  std::vector<platform::ListedEntry> run_;
  std::size_t runBytes_ = 0;
  std::vector<Run> runs_;
  std::int64_t count_ = 0;
};
