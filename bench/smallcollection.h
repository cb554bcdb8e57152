#pragma once

// The collection the scale benchmark converts: a "ZubDOS v6" collection of thousands of small games,
// as most of a real collection is. Each game is an archive of eleven files (about 95 KB in all)
// under a folder named after its short name, a configuration folder with its launch batch and
// dosbox.conf, a full metadata record, and for every other game a front cover where the picture
// cache looks. Generated once from a fixed seed into <data>/small, then reused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zubbench {

struct SmallGame {
    std::string shortName; // its configuration folder, and the archive's top folder
    std::string longName;  // "title (year)": the launch batch's and the archive's name
    std::string title;     // the metadata title, which names the cover
    bool hasCover = false;
};

struct SmallCollectionInfo {
    std::filesystem::path collectionDir;
    std::vector<SmallGame> games; // in the order they were generated
    std::uint64_t covers = 0;
    std::uint64_t files = 0;        // file entries of all archives
    std::uint64_t dataBytes = 0;    // their uncompressed size
    std::uint64_t archiveBytes = 0; // size of the archives on disk
    std::optional<double> generationSeconds; // set when this call generated the collection
};

// Makes sure the complete collection is in <dataDir>/small, generating it (in a child process, on
// `threads` threads) when it is missing, incomplete, made with other parameters, or when
// regenerate is set. Throws std::runtime_error when generation fails.
SmallCollectionInfo prepareSmallCollection(const std::filesystem::path& dataDir, bool regenerate, unsigned threads);

} // namespace zubbench
