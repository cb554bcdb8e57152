#pragma once

// The archives the benchmark extracts: generated once from a fixed seed, then reused.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zubbench {

class Random;

// size bytes that do not compress.
std::string incompressible(Random& rng, std::uint64_t size);
// Six hundred short words, some capitalized, for compressible text.
std::vector<std::string> makeVocabulary(Random& rng);
// size bytes that deflate to roughly a third: lines of words and runs of small-valued bytes.
std::string compressible(Random& rng, std::uint64_t size, const std::vector<std::string>& words);

enum class ArchiveKind {
    Stored,   // a few large files of incompressible data, stored without compression
    Deflated, // thousands of small compressible files in nested folders
};

struct ArchiveInfo {
    std::filesystem::path path;
    ArchiveKind kind;
    std::uint64_t files = 0;        // file entries (folders not counted)
    std::uint64_t folders = 0;      // folder entries
    std::uint64_t dataBytes = 0;    // uncompressed size of all files
    std::uint64_t archiveBytes = 0; // size of the archive on disk
};

// Makes sure the complete set of archives is in <dataDir>/archives, generating it when it is missing,
// incomplete, made with other parameters, or when regenerate is set. Generation runs in a child
// process so its buffers never count towards the memory of later measurements. Progress goes to
// standard output. Throws std::runtime_error when generation fails.
std::vector<ArchiveInfo> prepareArchives(const std::filesystem::path& dataDir, bool regenerate, unsigned threads);

} // namespace zubbench
