#pragma once

#include "game/gamecontext.h"
#include "targets/target.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class Logger;

// What a target's finishing of a run works with.
struct RunEnd {
    const std::filesystem::path& outputDir;
    const std::filesystem::path& scriptDir;
    const std::filesystem::path& cacheDir; // what the run unpacks for itself
    const ConversionConf& conversionConf;
    Logger& logger;
    const MisterNames& misterNames;
    // What each of the target's run folders held when the run began, for those that were there
    // already (a MiSTer card's own "games"): only what the run adds to them is its own.
    const std::map<std::string, std::set<std::string>>& runFoldersAtStart;
    // Removes the folders directly in the output folder that this run made, except those named.
    std::function<void(const std::vector<std::string>& kept)> removeFoldersMadeByThisRun;
    // Notes a path of the output folder that the finishing is about to make (a path that exists is
    // not noted): a run stopped before its end has the next run remove it.
    std::function<void(const std::filesystem::path&)> noteMaking;
};

// What a DOS game becomes, relative to the output folder, as a plan reports it.
struct PlannedNames {
    std::string where;   // the genre folder with its "/", or empty
    std::string game;    // short name
    std::string gameDir; // the game folder's name
    bool pureZip = false;
    bool preExtractGames = false;
    // The game's clean identifier with an extension; throws when the game has no metadata entry.
    std::function<std::string(const std::string& extension)> cleanId;
};

// The steps that are a target's own: one class per target, each in its own file of this folder.
class TargetFinishing {
public:
    virtual ~TargetFinishing() = default;

    // Turns a converted DOS game ("dosbox.cfg" and "dosbox.bat" in its game folder) into the
    // target's form.
    virtual void finishGame(const GameContext& game) const = 0;
    // The target's reshaping of the output folder once the gamelist is written.
    virtual void finishRun(const RunEnd&) const {}
    // Folders of the output folder that a run creates and completes only at its end; a run that
    // is stopped before its end leaves them for the next run to remove.
    virtual std::vector<std::string> runFolders() const { return {}; }
    // Why a run cannot go into the output folder as an earlier run left it; absent when it can.
    virtual std::optional<std::string> earlierRunProblem(const std::filesystem::path&) const { return std::nullopt; }
    // Where a finished DOS game lies in the output folder once its finishing has moved and packed
    // it: the game counts as converted by an earlier run when all of them are there. Empty for
    // targets whose runs are not repeated into the same folder. `genreFolder` is empty without
    // genre folders; `pureZip` is the DOSBox Pure packing.
    virtual std::vector<std::filesystem::path> convertedGameOutputs(const std::filesystem::path& outputDir,
                                                                    const std::string& genreFolder,
                                                                    const std::string& game,
                                                                    const std::string& gameDir, bool pureZip) const;
    // What a DOS game becomes, as a plan reports it.
    virtual std::string plannedOutput(const PlannedNames& names) const;
    // What a finished run of DOS games tells the user: a few lines saying what to copy from the
    // output folder to where on the device. What lies in the output folder is named by its full
    // path, and only when it is there.
    virtual std::vector<std::string> deliveryLines(const std::filesystem::path& outputDir,
                                                   const ConversionConf& conversionConf) const = 0;
    // Where the distribution keeps the games of a system ("c64", "apple2gs", "scummvm"), as the
    // user reaches that folder; absent when it keeps no such folder that reads a gamelist.
    virtual std::optional<std::string> systemFolder(std::string_view system) const {
        (void)system;
        return std::nullopt;
    }
};

const TargetFinishing& finishingOf(Target target);

// What a finished run of a collection tells the user about taking its output to the device: the
// target's lines for DOS and Windows 3.x games, for the other collections where the distribution
// keeps their system's games.
std::vector<std::string> deliveryLines(Target target, const std::string& collectionVersion,
                                       const std::filesystem::path& outputDir, const ConversionConf& conversionConf);

} // namespace zub
