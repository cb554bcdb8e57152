#pragma once

#include "base/errors.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class Logger;

// Raised when "tdlprocessed" of the output folder already holds "files" (a run that broke off
// earlier left it behind): the conversion run ends here, after the reason was logged.
class TdlOutputExists : public ConversionError {
public:
    using ConversionError::ConversionError;
};

// The TDL index writer. TDL, the DOS launcher of the MiSTer ao486 core, lists the games of a folder
// of zips with 8.3 names through two index files: FILES.IDX (the DOS names) and TITLES.IDX (the
// titles with their MD5 digests). At the end of a MiSTer run the zips of "games" in the output folder
// get their DOS names, both index files are written into the TDL distribution folder of the program
// folder ("data/mister/distro", unpacked from "distro.zip" beside it when missing) and the tree
// "tdlprocessed" is laid out in the output folder: the distribution files, "files" with the renamed
// zips, and "games" (with pre-extraction: each game's unpacked folder taken from "games-data").
namespace TDLindexer {

// TDL's limits: 16-bit index numbers, and a title index that TDL caches in memory only up to this.
inline constexpr std::size_t maxFiles = 32767;
inline constexpr std::size_t maxCachedFiles = 16383;
// A title's length is one byte; longer titles are cut (with a warning).
inline constexpr std::size_t maxTitleLength = 255;

// Runs the whole step. nameMap goes from a game's MiSTer name (its zip's base name) to its short
// name. "name_mapping.txt" (8.3 name and title per line) is written into the output folder. Returns without writing
// anything when there are more files than TDL can index; throws TdlOutputExists (see above) and lets
// file-system and zip failures through.
// The launcher's distribution "distro.zip" is read from `misterData` and unpacked into
// `unpackDir`/distro, unless it is there already; its index files are written there.
void index(const std::filesystem::path& outputDir, const std::filesystem::path& misterData,
           const std::filesystem::path& unpackDir, const std::map<std::string, std::string>& nameMap, bool isDebug,
           bool preExtractGames, Logger& logger);

// Every entry below folder that is not a folder, sub-folders included; symbolic links to folders are
// listed, not followed. Listing order.
std::vector<std::filesystem::path> scantree_files(const std::filesystem::path& folder);

// The title TDL shows for a file name: the name without its last extension, every character outside
// ASCII written as \xhh, \uhhhh or \Uhhhhhhhh (lower-case digits). Bytes that are not UTF-8 are
// written as \xhh of the byte.
std::string title(std::string_view fileName);

// The DOS name of a zip: names starting with "(" are the extra zips ("(MANUALL.ZIP"); the others are
// the short name the map gives for the base name, in upper case. Absent when the map lacks the name.
std::optional<std::string> dosName(std::string_view fileName, const std::map<std::string, std::string>& nameMap);

// The two index files and the name list for parallel lists of DOS names and titles.
std::string filesIndex(const std::vector<std::string>& dosNames);
std::string titlesIndex(const std::vector<std::string>& titles);
std::string nameMapping(const std::vector<std::string>& dosNames, const std::vector<std::string>& titles);

// The MD5 digest of a byte string.
std::array<std::uint8_t, 16> md5(std::string_view data);

} // namespace TDLindexer
} // namespace zub
