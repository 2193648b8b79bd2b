// An assertion that a reply (or any text) holds a piece of text: its failure
// shows the piece and the whole text, so a failed fetch says what came back
// instead of "npos vs npos".
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline ::testing::AssertionResult holds(const std::string& text, const std::string& piece) {
  if (text.find(piece) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "[" << piece << "] is not in [" << text << "]";
}

}  // namespace testsupport
