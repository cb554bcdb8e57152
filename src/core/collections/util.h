#pragma once

#include "dosconversion/conversionconf.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

class Logger;
struct DosGame;

// Conversion types: the target distributions, in the order the window offers them.
inline const std::string batocera = "Batocera";
inline const std::string recalbox = "Recalbox";
inline const std::string retropie = "Retropie";
inline const std::string retrobat = "Retrobat";
inline const std::string emuelec = "Emuelec";
inline const std::string simplemenu = "OpenDingux/SimpleMenu";
inline const std::string esoteric = "OpenDingux/Esoteric";
inline const std::string mister = "MiSTer";
inline const std::vector<std::string> conversionTypes = {batocera, recalbox, retropie, retrobat,
                                                         emuelec,  simplemenu, esoteric, mister};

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

// Mapper choices ("None" is a choice, not an absent value).
inline const std::vector<std::string> mappersMiSTeR = {"None"};
inline const std::vector<std::string> mappersBatocera = {"None", "mapper.map", "padto.keys"};
inline const std::vector<std::string> mappersRecalbox = {"None", "mapper.map", "p2k"};
inline const std::vector<std::string> mappersDefault = {"None", "mapper.map"};

const std::vector<std::string>& getMapperValues(std::string_view conversionType);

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

// The folder under which the target system sees the converted games.
std::string getRomsFolderPrefix(std::string_view conversionType, const ConversionConf& conversionConf);

// Backslashes become forward slashes except on Windows.
std::string localOSPath(std::string_view path);

// The lines that contain the search text, in order, unchanged.
std::vector<std::string> lines_that_contain(std::string_view search, const std::vector<std::string>& lines);

// Case-insensitive ASCII comparison, as used for file extensions and batch names.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The launch batch of a game configuration folder: the base name of the first ".bat" entry, in name
// order, that is neither "install" nor "exception" (in any letter case); a batch named like the
// folder is taken only when there is no other.
std::optional<std::string> findLaunchBatchName(const std::filesystem::path& gameConfDir);

// ---- Settings and UI strings files ------------------------------------------------------------

// File-name patterns of the program folder; "{setKey}" stands for the window's set key ("zub").
inline constexpr const char* confDir = "conf";
inline constexpr const char* guiDir = "gui";
inline constexpr const char* confFilename = "conf-{setKey}";
inline constexpr const char* guiStringsFilename = "gui-en-{setKey}.csv";

std::string getKeySetString(std::string_view pattern, std::string_view setKey);
// Bare file names: "conf-zub.conf", "conf-zub.bak", "gui-en-zub.csv".
std::string getConfFilename(std::string_view setKey);
std::string getConfBakFilename(std::string_view setKey);
std::string getGuiStringsFilename(std::string_view setKey);

// One row of the UI strings file: a control's label and help (its tooltip).
struct GUIString {
    std::string id;
    std::string label;
    std::string help;  // "#n" of the file already turned into line breaks
    int order = 0;     // position among the rows taken, from 0
    bool operator==(const GUIString&) const = default;
};
using GUIStrings = std::map<std::string, GUIString>;

// Reads "<scriptDir>/gui/<guiStringsFile>" (UTF-8): the first line is a header; every other line
// that splits into exactly three ";"-separated fields is a row, the others are skipped and use no
// order number; a repeated id replaces the earlier row. Throws ConversionError naming the file
// and the reason when it cannot be read.
GUIStrings loadUIStrings(const std::filesystem::path& scriptDir, std::string_view guiStringsFile);
// The same rules over text already in memory.
GUIStrings parseUIStrings(std::string_view text);
// The rows in file order.
std::vector<GUIString> guiStringsInOrder(const GUIStrings& strings);

// ---- What a game index or picture cache was built from ------------------------------------------

// The folder a scan read and the state it found there: the folder's absolute path and a stamp of
// its state. `subfolders` names the subfolders whose state the stamp covers, when the stamp is made
// from times alone (see folderTimesSource).
struct ScanSource {
    std::string folder;
    std::string stamp;
    std::vector<std::string> subfolders;
    bool operator==(const ScanSource&) const = default;
};
// A stamp of the names of the folder's entries and of the modification times of its subfolders:
// adding, removing or renaming an entry of the folder, or of one of its subfolders, changes it.
ScanSource scanSource(const std::filesystem::path& folder);
// A stamp of the modification times of the folder and of the named subfolders, without listing
// anything: adding, removing or renaming an entry of the folder, or of one of those subfolders,
// changes it.
ScanSource folderTimesSource(const std::filesystem::path& folder, std::vector<std::string> subfolders);
// The names of the folder's subfolders, sorted; none when it cannot be listed.
std::vector<std::string> subfoldersOf(const std::filesystem::path& folder);

// A file built by scanning a folder keeps what it was built from in a side file beside it,
// "<file>.source" ("folder=", "stamp=" and "subfolder=" lines), so the file itself keeps its format.
std::filesystem::path scanSourcePath(const std::filesystem::path& builtFile);
std::optional<ScanSource> readScanSource(const std::filesystem::path& builtFile);
void writeScanSource(const std::filesystem::path& builtFile, const ScanSource& source);
void forgetScanSource(const std::filesystem::path& builtFile);
// Why a file built from `recorded` cannot be used for `current` and must be built again; absent when
// both name the same folder in the same state.
std::optional<std::string> staleScanReason(const std::optional<ScanSource>& recorded, const ScanSource& current);

// ---- Game index -------------------------------------------------------------------------------

// Long name to short name.
using GameIndex = std::map<std::string, std::string>;

std::filesystem::path gameIndexPath(const std::filesystem::path& scriptDir, std::string_view collectionVersion);
GameIndex fullnameToGameDir(const std::filesystem::path& collectionDir, const std::filesystem::path& scriptDir,
                            std::string_view collectionVersion, Logger& logger);
// Scans the configuration folder and writes the index file; a game folder that cannot be read or
// holds no launch batch is logged and left out, and then no file is written (answers false).
bool buildCollectionCSV(const std::filesystem::path& scriptDir, const std::filesystem::path& gamesConfDir,
                        std::string_view collectionVersion, Logger& logger);
std::string getCleanGameID(const DosGame& game, std::string_view extension);

// Process-wide map from a game's MiSTer archive name to its short name. Touched only by the
// conversion's worker thread; never cleared.
std::map<std::string, std::string>& misterCleanNameToGameDir();

// Reads a custom selection file: one long name per line (UTF-8, LF or CR LF, with or without the
// byte-order mark Windows editors write); trailing blanks are not part of a name and blank lines
// are skipped. Names the index lacks are logged as errors, left out and, when `unknown` is given,
// added to it in file order. The result is sorted; absent (and logged) when the file does not exist.
std::optional<std::vector<std::string>> readSelectionFile(const std::filesystem::path& file, const GameIndex& index,
                                                          Logger& logger, std::vector<std::string>* unknown = nullptr);

} // namespace zub
