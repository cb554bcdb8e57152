#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zubtest {

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path tmp;
};

void writeFile(const std::filesystem::path& file, const std::string& content);
std::string readFile(const std::filesystem::path& file);

// Entry name to content; a name ending in "/" is a folder entry.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
void writeZip(const std::filesystem::path& archive, const ZipEntries& entries);

// Relative paths of every file and folder below root ("dir/" for folders), sorted.
std::vector<std::string> listTree(const std::filesystem::path& root);

} // namespace zubtest
