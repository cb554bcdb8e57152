#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace zub {
class Logger;
}

namespace zubtest {

// Takes the logged messages off the queue; a message marked "<ERROR>" or "<WARNING>", or starting with
// one of the given prefixes (warnings without a marker), must have been logged at that level.
std::vector<std::string> takeMessages(zub::Logger& logger, const std::vector<std::string>& warningPrefixes = {});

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

// A ZIP archive of one stored entry of `size` zero bytes (below 4 GiB), written as a sparse file:
// it reads back whole but takes next to no disk space, whatever its size.
void writeSparseZerosZip(const std::filesystem::path& archive, const std::string& entryName, std::uint64_t size);
// The same for a plain file of zeros.
void writeSparseZeros(const std::filesystem::path& file, std::uint64_t size);

// Copies the sample collection the build generates (ZUB_SAMPLES_DIR/<folder>) to `to`, made afresh.
// A test that converts a sample, or could change it, works on its own copy: tests run in parallel,
// and a conversion changes its collection (it removes a game's empty archive, for one).
void copySample(const std::string& folder, const std::filesystem::path& to);

// Relative paths of every file and folder below root ("dir/" for folders), sorted.
std::vector<std::string> listTree(const std::filesystem::path& root);

// Every file below a folder with its bytes and modification time, by relative path; the files named
// in `bytesOnly` (a gamelist every run writes) with their bytes only.
using TreeSnapshot = std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>;
TreeSnapshot snapshotTree(const std::filesystem::path& root, const std::vector<std::string>& bytesOnly = {});

// One game of a collection's metadata XML.
struct GameRecord {
    GameRecord(std::string shortName_, std::string title_) : shortName(std::move(shortName_)), title(std::move(title_)) {}
    std::string shortName;
    std::string title;
    std::string year = "1990";
    std::string genre = "Action";
    std::string notes;
    std::string developer;
    std::string publisher;
    std::string manualPath; // relative to the collection, backslashes
    std::string launchName; // long name of the launch batch; the title when empty
};

// Writes the metadata file of a collection ("xml/all/MS-DOS.xml" for the DOS collection).
void writeMetadataXml(const std::filesystem::path& collection, const std::vector<GameRecord>& games,
                      const std::string& collectionVersion = "ZubDOS v6");

// The XML text escaping used to build fixtures.
std::string xmlEscape(const std::string& text);

} // namespace zubtest
