#pragma once

#include "collections/imagecache.h"
#include "collections/gameindex.h"
#include "targets/conversionconf.h"
#include "targets/target.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zub {

class Logger;

// What a run is doing, as its progress callback is told. The run's work is measured in bytes: a
// game counts for its archives (and any update archive) plus what they unpack to, as the plan
// reads them from the archives' central directories (a C64 Dreams game, which is copied: the files
// it copies as read plus what it writes). A game whose archive is missing counts for nothing, one
// the index does not know too. bytesTotal is the sum over the run's games and stays the same for the whole run;
// bytesDone never goes backwards. Within a game it follows the bytes unpacked and zipped, scaled to
// the game's share; a game that is skipped, fails, or whose converter cannot count inside it adds
// its whole share when it ends, and a run that goes through all its games ends with bytesDone
// equal to bytesTotal.
struct RunProgress {
    int counter = 0; // the game's position in the request, from 1
    int total = 0;   // the games of the request
    std::string game;     // its short name (or the text naming a game the index did not know); empty after the last
    std::string longName; // its title in the game index; empty when the index has none
    std::string step;     // one of the RunStep words
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    bool operator==(const RunProgress&) const = default;
};

// The steps a run reports, as the user reads them.
namespace RunStep {
inline constexpr const char* starting = "starting";       // the game is about to be taken
inline constexpr const char* pictures = "pictures";       // its gamelist entry, picture and manual
inline constexpr const char* downloading = "downloading"; // its missing archive is fetched
inline constexpr const char* unpacking = "unpacking";     // its archive is unpacked
inline constexpr const char* converting = "converting";   // its configuration and launch files are written
inline constexpr const char* copying = "copying";         // its files are copied or moved into place
inline constexpr const char* zipping = "zipping";         // the converted game is zipped
inline constexpr const char* finishing = "finishing";     // after the last game: gamelist and the run's own end
} // namespace RunStep

// Called before each game (step "starting"), when a game moves on to another step, and every few
// megabytes while a game unpacks or zips (possibly from a helper thread, never from two at once),
// and once after the last game of a run that went through them all (step "finishing", bytesDone
// equal to bytesTotal). Answering false stops the run: the game in progress, if any, is given up
// and what it had written removed; the run still writes the gamelist and the error log of the
// games before. The answer to the "finishing" report is not heeded: no game is left to give up.
using ProgressCallback = std::function<bool(const RunProgress& progress)>;

// What every converter is constructed from.
struct ConversionRequest {
    std::vector<std::optional<std::string>> games; // short names; absent: not in the game index
    ImageCaches cache;
    std::filesystem::path scriptDir; // the shipped data files: only read
    std::filesystem::path cacheDir;  // where the run keeps what it unpacks for itself (torrent tools, ...)
    std::string collectionVersion;
    std::filesystem::path collectionDir;
    std::filesystem::path outputDir;
    Target target = Target::batocera;
    bool useLongFolderNames = false;
    bool useGenreSubFolders = false;
    ConversionConf conversionConf;
    GameIndex gameIndex; // long name to short name (the window's fullnameToGameDir)
    // Games an earlier run converted are removed and converted again instead of being skipped.
    bool reconvert = false;
    Logger* logger = nullptr;
    ProgressCallback progress; // optional
    // How many games of a DOS collection are converted at once (at least one). Whatever the number,
    // the run writes the same files, the gamelist in the same order, and each game's lines together
    // in game order; the other collections take one game at a time.
    int jobs = 1;
};

// The user's choices as the window or the command line holds them, before the forcing rules.
struct ConversionOptions {
    std::string targetName; // as stored in the settings ("conversionType") or given, in any letter case
    bool longGameFolder = false;
    bool genreSubFolders = false;
    bool debugMode = false;
    bool expertMode = false;
    bool keyb2joypad = false;
    bool mapSticks = false;
    std::string mountPrefix;
    std::string fullresolution;
    std::string renderer;
    std::string output;
    bool vsync = false;
    bool preExtractGames = false;
    bool dosboxPureZip = false;
    bool downloadOnDemand = false;
    std::string mapper = "None";
    std::string gameMirrorUrl = defaultGameMirrorUrl;
    int jobs = 0; // games converted at once; 0: as many as the processor has cores
};

// How many games a run converts at once when the user has not chosen: one per core.
int defaultJobs();

// The settings of a run by the rules every front end applies: long folder names and the DOSBox
// Pure zip only where the target offers them; a mapper the target does not offer becomes "None".
// Throws std::invalid_argument for an unknown target name.
ConversionConf makeConversionConf(const ConversionOptions& options);
bool usesLongFolderNames(const ConversionOptions& options);

// A choice of the user that the target does not use, and what the run does instead.
struct UnusedOption {
    enum class Id { longGameFolder, dosboxPureZip, mapper, preExtractGames };
    Id option;
    std::string instead; // "its game folders keep their short names", ...
    bool operator==(const UnusedOption&) const = default;
};
// The choices of `options` that its target does not use (the rules of makeConversionConf), in the
// order of the enum. Throws std::invalid_argument for an unknown target name.
std::vector<UnusedOption> unusedOptions(const ConversionOptions& options);

// What a front end gathers for a run besides the user's choices.
struct RequestSources {
    std::filesystem::path scriptDir;
    std::filesystem::path cacheDir;
    std::string collectionVersion;
    std::filesystem::path collectionDir;
    std::filesystem::path outputDir;
    GameIndex gameIndex;
    std::vector<std::string> longNames; // the selected games
    ImageCaches cache;                  // may be empty (no pictures)
    Logger* logger = nullptr;
};

// The request of a run: the options by the rules above, the selected long names turned into short
// names through the index (selectGames, which logs the unknown ones). The callbacks are left for the
// caller. Throws std::invalid_argument for an unknown target name or a missing logger.
ConversionRequest buildConversionRequest(const ConversionOptions& options, RequestSources sources);

// Why a conversion of the collection cannot write into the output folder: the output folder is the
// collection folder, lies inside it or holds it (a run would then read what it writes, and its
// clean-up could reach the collection). Absent when the two folders are apart. Links are followed.
std::optional<std::string> outputFolderProblem(const std::filesystem::path& collectionDir,
                                               const std::filesystem::path& outputDir);

// Why a run of this target cannot go into the output folder as an earlier run left it (a MiSTer
// index is built once per folder); absent when it can.
std::optional<std::string> earlierRunProblem(const std::filesystem::path& outputDir, Target target);

// Turns long names into short names through the index; each unknown name is logged and kept as an
// absent entry.
std::vector<std::optional<std::string>> selectGames(const std::vector<std::string>& longNames,
                                                    const GameIndex& index, Logger& logger);

} // namespace zub
