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

// One kind of conversion an output folder holds, told by its files alone.
struct FoundKind {
    // The targets whose conversion of DOS games the files show, in the order of the target table:
    // one, or several whose files are alike (a game folder with its dosbox.bat is Batocera's,
    // Recalbox's, Retrobat's or OpenDingux's), each of which could launch them.
    std::vector<Target> targets;
    // Of those, the ones that most likely made them, told by what only some of them write: DOSBox Pure
    // zips, pad files, mount lines under a target's folder, menu previews, a gamelist (which
    // OpenDingux does not write).
    std::vector<Target> likely;
    // What showed it ("TDL_VHD, the TDL launcher's index and its game zips", ...).
    std::string evidence;
};

// What an output folder holds.
struct FoundConversion {
    // The kinds of DOS conversion found, each of its own layout (MiSTer's TDL tree, Emuelec's two
    // folders, Retropie's configurations, game folders); several when conversions for targets of
    // different layouts share the folder.
    std::vector<FoundKind> kinds;
    // Only the games of the C64 Dreams, Apple IIGS or ScummVM collections, which every target gets alike.
    bool sameForEveryTarget = false;
    // The collection the folder is, when it is a collection folder itself.
    std::optional<std::string> collection;
};

// Looks at the files of an output folder for what a conversion leaves there: the TDL tree, the
// Emuelec folders, Retropie configurations, game folders with their launch files, DOSBox Pure zips,
// pad files, menu previews, the mount prefix of the launch lines (the target's own, or `mountPrefix`),
// a gamelist of games.
FoundConversion findConversion(const std::filesystem::path& outputDir,
                               const std::optional<std::string>& mountPrefix = std::nullopt);

// What verify makes of an output folder: the target checked, what it says about what it found,
// and the check.
struct VerifyVerdict {
    enum class Kind {
        checked,          // the launch paths were checked
        collectionFolder, // the folder is a collection, not an output folder
        noConversion,     // nothing of a conversion is there
        otherTarget,      // a conversion for another target than the one named
        severalTargets,   // conversions for targets of different kinds, and none was named
    } kind = Kind::noConversion;
    std::optional<Target> checkedAs;
    // Said before the check's lines: how the target was worked out; or, when nothing was checked, why.
    std::vector<std::string> notes;
    std::optional<LaunchCheck> check;
};

// Checks the launch paths of an output folder for the named target, after looking at what the folder
// holds: a folder holding no conversion of that target is not checked and the verdict says what it
// holds. Without a named target, the target is worked out from the folder's files. Throws
// ConversionError for a folder that does not exist.
VerifyVerdict verifyOutputFolder(const std::filesystem::path& outputDir, std::optional<Target> named,
                                 const std::optional<std::string>& mountPrefix = std::nullopt);

// The check after a run, over the output folder of the request: its summary and broken paths are
// logged (warnings for the broken ones). A failure of the check itself is logged, never thrown,
// and answers nothing.
std::optional<LaunchCheck> logLaunchCheck(const ConversionRequest& request, Logger& logger, const UnitFilter& only = {});

} // namespace zub
