#pragma once

#include "metadata/metadatahandler.h"
#include "run/conversionrequest.h"
#include "run/converter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zub {

class Logger;

// What a run would do with one game, worked out from the collection and the ZIP central
// directories alone: nothing is unpacked and nothing is written.
struct PlannedGame {
    enum class Source { present, downloadable, missing };

    std::string game;                           // short name, or the text naming an unknown game
    std::optional<std::filesystem::path> source; // its archive (C64 Dreams: its folder)
    Source state = Source::missing;
    bool alreadyConverted = false;              // its game folder is there, so the run skips it
    std::uint64_t archiveBytes = 0;             // the archive and any update archive
    std::uint64_t unpackedBytes = 0;            // what they unpack to, the update laid over the game
    std::uint64_t keptBytes = 0;                // what stays in the output folder (disk blocks counted)
    std::uint64_t passingBytes = 0;             // more, only while the game is converted
    std::string becomes;                        // what it becomes, relative to the output folder
    std::optional<std::string> problem;         // why the game will fail
};

struct ConversionPlan {
    Target target = Target::batocera;
    std::filesystem::path outputDir;
    std::vector<PlannedGame> games;
    std::uint64_t archiveBytes = 0;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t neededBytes = 0; // kept bytes, plus the largest passing need, plus the run's own
    std::optional<std::uintmax_t> freeBytes;
    int present = 0, downloadable = 0, missing = 0, alreadyConverted = 0, failing = 0;
    std::optional<std::string> refused; // why the run would be refused before its first game
    // What the run would warn of before its first game: a conversion of something else in the
    // output folder.
    std::vector<std::string> warnings;

    // The estimate with its safety margin of 5 %.
    std::uint64_t neededWithMargin() const;
    // False when the free space is known and below the estimate with its margin.
    bool enoughSpace() const;
};

// The free space of the volume holding a folder; absent when it cannot be asked.
using FreeSpaceSource = std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)>;
std::optional<std::uintmax_t> freeSpaceOf(const std::filesystem::path& folder);

// The plan of a run over the request's games. Reads the collection's metadata only when the
// output names depend on it (genre folders, long folder names, Retropie configurations).
ConversionPlan planConversion(const ConversionRequest& request, const FreeSpaceSource& freeSpace = freeSpaceOf);

// The plan of one game of the request (whose `games` are not read), with the collection's metadata
// read beforehand: its archive and whether it is there or can be fetched, the archives' size, whether
// a run would skip it as already converted, and what it becomes. It costs a few file look-ups: a
// DOS game's archives are measured but not read, so its unpacked, kept and passing sizes stay 0.
PlannedGame planGame(const ConversionRequest& request, const MetadataStore& metadata, const std::string& game);

// The report `zubconverter-cli plan` prints: one line per game, the totals, the free space and the
// verdict.
std::vector<std::string> describePlan(const ConversionPlan& plan);

// Logs a warning naming what is needed and what is free when the free space is below the
// estimate with its margin; answers whether it warned.
bool warnIfShortOfSpace(const ConversionPlan& plan, Logger& logger);

// Plans the request and warns when short of space; a failure to plan is logged as a warning and
// never stops the caller.
void checkSpaceBeforeRun(const ConversionRequest& request, Logger& logger,
                         const FreeSpaceSource& freeSpace = freeSpaceOf);

// The work of each game of the request in a run's progress, in its order: its archive bytes plus
// its unpacked bytes as planned, and what its unpacking and zipping move (what the archives unpack
// to, and for games zipped again on their target that once more with the zip written). A game the
// run skips, and a C64 Dreams game (copied, not unpacked), are not counted inside. Empty when the
// plan cannot be made; the run then reports no bytes.
std::vector<GameWork> plannedWork(const ConversionRequest& request);

// "0 B", "512 B", "1.5 KB", "3.2 GB" (units of 1024).
std::string formatBytes(std::uint64_t bytes);

} // namespace zub
