#pragma once

// The collection the conversion benchmark converts: a "ZubDOS v6" collection of a few hundred games
// with the layout the converter reads (game archives, configuration folders with launch batch and
// dosbox.conf, metadata XML), generated once from a fixed seed, then reused. Three kinds of games:
// a few large stored files of incompressible data (movies), a CD image with its cue sheet mounted
// by imgmount, and many small deflated files in nested folders.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zubbench {

struct ZubGame {
    std::filesystem::path archive; // Zub/ZubDOS/<long name>.zip
    std::string shortName;          // its configuration folder, and the archive's top folder
};

struct ZubCollectionInfo {
    std::filesystem::path collectionDir;
    std::vector<ZubGame> games;
    std::uint64_t movieGames = 0, cdGames = 0, smallFileGames = 0;
    std::uint64_t files = 0;        // file entries of all archives
    std::uint64_t dataBytes = 0;    // their uncompressed size
    std::uint64_t archiveBytes = 0; // size of the archives on disk
};

// Makes sure the complete collection is in <dataDir>/zubdos, generating it when it is missing,
// incomplete, made with other parameters, or when regenerate is set. Generation runs in a child
// process. Throws std::runtime_error when generation fails.
ZubCollectionInfo prepareZubCollection(const std::filesystem::path& dataDir, bool regenerate, unsigned threads);

// Writes the configuration folders of `games` games (launch batch file and dosbox.conf each, no
// archives) under <folder>/Zub/ZubDOS/!dos, for timing the game index; reused when complete.
std::filesystem::path prepareIndexCollection(const std::filesystem::path& dataDir, int games);

} // namespace zubbench
