#pragma once

// What the folder given to --collection holds, and what to tell a user whose folder holds no
// collection.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub::cli {

// A collection found in a folder directly inside the folder given.
struct CollectionInside {
    std::filesystem::path folder;
    std::string identifier; // "ZubDOS v6", ...
};

struct CollectionFolder {
    std::filesystem::path folder;          // as given
    bool exists = false;                   // as a folder
    std::optional<std::string> identifier; // the collection it is
    // When it is none: the collections in the folders directly inside it, by folder name.
    std::vector<CollectionInside> inside;
};

// Reads at most a few hundred entries of the folder.
CollectionFolder examineCollectionFolder(const std::filesystem::path& folder);

// Why the folder is not a collection, as the user reads it: it does not exist; it holds collections
// in folders of its own (each named); it lies inside a collection; or it is simply none. Absent
// for a collection folder.
std::optional<std::string> collectionFolderProblem(const CollectionFolder& found);

} // namespace zub::cli
