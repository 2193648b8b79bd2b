// bodyRefusal: which announced body lengths are taken, decided from the head.
#include "serviceframework/body_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct LimitCase {
  const char* label;
  std::int64_t length;
  bool multipart;
  // A free-space figure of -1 means the free space is unknown: then even the largest length is
  // taken, as the FreeSpaceUnknown row shows.
  std::int64_t freeBytes;
  const char* reason;  // empty: taken
};

// Only bodies that are not multipart are held to this bound: 1000 is taken and 1001 refused, while
// a 4000-byte upload passes it.
constexpr std::int64_t kFormBound = 1000;
// The largest length must be refused in full digits when one byte less is free, so the refusal
// text never wraps or cuts the number.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

class BodyLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(BodyLimitTest, TakesOrRefusesWithAReason) {
  const LimitCase& c = GetParam();
  // Uploads may fill the disk exactly: 5000 of 5000 free is taken and 5001 is refused. Lengths
  // above 32 bits are compared whole, so 4294967396 against 4294967296 is refused.
  EXPECT_EQ(bodyRefusal(c.length, c.multipart, kFormBound, c.freeBytes), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyLimitTest,
    ::testing::Values(
        LimitCase{"NoBody", 0, false, 0, ""},
        LimitCase{"FormAtItsBound", 1000, false, 5000, ""},
        LimitCase{"FormBeyondItsBound", 1001, false, 5000,
                  "The form body of 1001 bytes is more than the 1000 bytes a form may hold."},
        LimitCase{"UploadBeyondTheFormBound", 4000, true, 5000, ""},
        LimitCase{"UploadThatFillsTheDisk", 5000, true, 5000, ""},
        LimitCase{"UploadBeyondTheFreeBytes", 5001, true, 5000,
                  "The request body of 5001 bytes does not fit the disk space free for it."},
        LimitCase{"UploadOfMoreThan32Bits", 2147483786, true, 4294967296, ""},
        LimitCase{"UploadOfMoreThan32BitsOnASmallDisk", 4294967396, true, 4294967296,
                  "The request body of 4294967396 bytes does not fit the disk space free for it."},
        LimitCase{"FreeSpaceUnknown", kLargest, true, -1, ""},
        LimitCase{"LargestLength", kLargest, true, kLargest - 1,
                  "The request body of 9223372036854775807 bytes does not fit the disk space free for it."}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.label); });

}  // namespace
