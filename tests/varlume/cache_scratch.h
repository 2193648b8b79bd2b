// Cache tests: a scratch folder that is both the proxy's temporary folder
// and its data root, with a writer for small files in it and a list of
// the files it holds.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "relay_support.h"
#include "varlume/settings.h"

class CacheScratch : public ::testing::Test {
 protected:
  void SetUp() override { basePath = tempPath; }
  // Writes root/name, making its folders.
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path file = std::filesystem::path(platform::toSystemPath(tempPath)) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return tempPath + name;
  }
  // Every file below the scratch folder, as relative names.
  std::vector<std::string> allFiles() const {
    std::vector<std::string> names;
    const std::filesystem::path root = platform::toSystemPath(tempPath);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  VLRelayScratch scratch;
};
