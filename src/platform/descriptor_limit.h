// The process's limit of open descriptors. A server raises its soft limit to
// the hard limit at start, so a desktop session's default (1,024) does not
// cap how many browsers and files it serves at once, and makes its table of
// descriptors large at start, so the table never grows under many threads.
#pragma once

namespace platform {

// Raises the soft limit of open descriptors to the hard limit. False when the
// limit could not be read or set; the limit then stays as it was.
bool raiseDescriptorLimit();

// Makes the process's table of descriptors hold `count` descriptors (no more
// than the soft limit allows) before they are needed: a table that grows
// while other threads run stalls each of them that opens or closes a
// descriptor meanwhile, until the system has retired the old table. The
// table never shrinks. False when it could not be made that large.
bool reserveDescriptorTable(int count);
// The table a server reserves at start: its browsers' connections, their
// outgoing connections, notice connections and part files.
constexpr int kReservedDescriptors = 4096;

}  // namespace platform
