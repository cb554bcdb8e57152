#pragma once

#include "targets/conversionconf.h"
#include "targets/target.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zub {

class Logger;
struct ConversionRequest;

// A path that a file of a finished output folder names and that the target could not open.
struct BrokenReference {
    std::string from;      // the naming file, relative to the output folder ("a.zip!dosbox.conf" inside a zip)
    std::string reference; // the path as the file writes it
    std::string reason;    // "does not exist", "exists only as ...", "leads outside the output folder", ...
    // The launchable game the reference belongs to, relative to the output folder: its game folder,
    // configuration or zip, or the path of its gamelist entry. Empty when it belongs to none.
    std::string unit = {};
};

struct LaunchCheck {
    int games = 0; // launchable games found: game folders, configurations, zips, or gamelist games
    std::vector<BrokenReference> broken;
    // Gamelist entries that name a "<game>.notfound" path on purpose: games listed without images.
    std::vector<std::string> listedWithoutImages;
};

// Reads a finished output folder of a target and checks that every path the target will open
// exists there with that exact letter case: mount, imgmount and boot targets of the DOSBox
// launch lines (mount targets mapped from the target's mount prefix back to the output folder),
// cue sheet FILE entries, DOSBox Pure zips holding dosbox.conf, MiSTer start batches' imgset and
// subst paths, the TDL index against its "files" folder, C64 playlists, and every gamelist path,
// image and manual. Only existence is tested; a reference leading out of the output folder is
// itself reported. `mountPrefix` replaces the target's own prefix (expert mode).
// `only`, when given, picks the launchable games to check by their unit (see BrokenReference); the
// others are neither checked nor counted (a MiSTer TDL index is always checked whole).
using UnitFilter = std::function<bool(const std::string& unit)>;
LaunchCheck checkLaunchPaths(const std::filesystem::path& outputDir, Target target,
                             const std::optional<std::string>& mountPrefix = std::nullopt, const UnitFilter& only = {});

// One line per broken reference, then the summary: "All launch paths of N games present" or
// "K broken launch path(s) in N games".
std::vector<std::string> describeLaunchCheck(const LaunchCheck& check);

// The check after a run, over the output folder of the request: its summary and broken paths are
// logged (warnings for the broken ones). A failure of the check itself is logged, never thrown,
// and answers nothing.
std::optional<LaunchCheck> logLaunchCheck(const ConversionRequest& request, Logger& logger, const UnitFilter& only = {});

} // namespace zub
