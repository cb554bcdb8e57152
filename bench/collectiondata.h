#pragma once

// The collection the metadata benchmark reads: a metadata XML of a few thousand games and the four
// image folders of their pictures, generated once from a fixed seed, then reused. The pictures are
// empty files; only their names matter to the picture caches.

#include <cstdint>
#include <filesystem>

namespace zubbench {

struct CollectionInfo {
    std::filesystem::path collectionDir; // the collection folder, as the converter is given it
    std::filesystem::path metadataFile;  // Data/Platforms/MS-DOS.xml inside it
    std::filesystem::path imageRoot;     // Images/MS-DOS inside it, holding the four image folders
    std::uint64_t games = 0;             // Game entries that become records
    std::uint64_t metadataBytes = 0;     // size of the metadata XML
    std::uint64_t pictures = 0;          // files in the four image folders and their subfolders
    std::uint64_t pictureFolders = 0;    // region subfolders of the image folders
    std::uint64_t titleHits = 0;         // games with pictures named after their title
    std::uint64_t shortNameHits = 0;     // games with pictures named only after their short name
    std::uint64_t manuals = 0;           // games with a manual path
};

// Makes sure the complete collection is in <dataDir>/collection, generating it when it is missing,
// incomplete, made with other parameters, or when regenerate is set. Generation runs in a child
// process so its buffers never count towards the memory of later measurements. Progress goes to
// standard output. Throws std::runtime_error when generation fails.
CollectionInfo prepareCollection(const std::filesystem::path& dataDir, bool regenerate);

} // namespace zubbench
