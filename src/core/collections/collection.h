#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// Collection identifiers.
inline const std::string ZUBDOS = "ZubDOS v6";
inline const std::string ZUBWIN3X = "ZubWin3x v2";
inline const std::string ZUBAPPLEIIGS = "ZubAppleIIGS";
inline const std::string ZUBSCUMMVM = "ZubScummVM";
inline const std::string C64DREAMS = "C64 Dreams";

// Folder names of one collection.
struct CollectionDirs {
    std::string rootDir;
    std::string gamesDir;
    std::optional<std::string> gamesConfDir;
    std::string metadataId;
    std::string picId;
};

// The collection table, in detection order.
extern const std::vector<std::pair<std::string, CollectionDirs>> zubCollectionsDirs;

// The table row of a collection; throws std::invalid_argument for an unknown identifier.
const CollectionDirs& collectionDirs(std::string_view collectionVersion);

std::string getCollectionRootDirToken(std::string_view collectionVersion);
std::string getCollectionGamesDirToken(std::string_view collectionVersion);
std::filesystem::path getCollectionGamesDir(const std::filesystem::path& collectionDir,
                                            std::string_view collectionVersion);
std::filesystem::path getCollectionGamesConfDir(const std::filesystem::path& collectionDir,
                                                std::string_view collectionVersion);
std::filesystem::path getCollectionUpdateDir(const std::filesystem::path& collectionDir,
                                             std::string_view collectionVersion);
std::filesystem::path getCollectionMetadataDir(const std::filesystem::path& collectionDir);
std::string getCollectionMetadataID(std::string_view collectionVersion);
std::string getCollectionPicID(std::string_view collectionVersion);

bool isCollectionPath(const std::filesystem::path& candidate, std::string_view collectionVersion);
std::optional<std::string> validCollectionPath(const std::filesystem::path& candidate);

// For a folder that holds no collection, which folder to choose instead: a folder directly inside
// it that holds one (the folder chosen one level too high), or the folder above it, up to three
// levels, that is one (chosen too low). Answers a sentence naming that folder and its collection,
// or nothing when neither is found. Reads at most a few hundred entries of the folder.
std::optional<std::string> collectionFolderHint(const std::filesystem::path& candidate);

// Backslashes become forward slashes except on Windows.
std::string localOSPath(std::string_view path);

// The lines that contain the search text, in order, unchanged.
std::vector<std::string> lines_that_contain(std::string_view search, const std::vector<std::string>& lines);

// Case-insensitive ASCII comparison, as used for file extensions and batch names.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The launch batch of a game configuration folder: the base name of the first ".bat" entry, in name
// order, that is neither "install" nor "exception" (in any letter case); a batch named like the
// folder is taken only when there is no other.
// `exceptionBatch`, when given, is told whether the folder also holds "exception.bat" (any case),
// from the same listing.
std::optional<std::string> findLaunchBatchName(const std::filesystem::path& gameConfDir,
                                               bool* exceptionBatch = nullptr);

} // namespace zub
