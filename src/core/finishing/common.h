#pragma once

// Steps that several targets' finishing share.

#include "finishing/finishing.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace zub {

// Opens a file for writing (binary); throws ConversionError naming it when it cannot.
std::ofstream openText(const std::filesystem::path& file, std::ios::openmode mode = std::ios::trunc);
void closeText(std::ofstream& out, const std::filesystem::path& file);

// The mount line a target without a launch script gets before the launch commands.
std::string mountLine(const GameContext& game, const std::string& folder);

// Batocera and Retrobat: the pad-to-key file when asked for, and the DOSBox Pure zip.
void finishBatoceraGame(const GameContext& game);

// Packs the game folder into "<game>.zip" beside it, with a "dosbox.conf" for DOSBox Pure made from
// "dosbox.cfg" and the launch commands (mounts become substs), and removes the folder.
void rezipForDosboxPure(const GameContext& game);

// The menu's preview of the game, and the one DOSBox shows, from its cover.
void makePreviews(const GameContext& game, const std::string& imageFolder);

// The first line of the paragraph that tells the user where the output goes on the device.
std::string deliveryHeading(Target target);
// The folder of the device the launch files mount the games from: `usual` (the distribution's own
// folder as the user reaches it) unless expert mode names another mount prefix.
std::string mountedFolder(Target target, const ConversionConf& conversionConf, const std::string& usual);

// Where the whole output folder goes on a device whose DOS games live in one folder.
struct DeviceFolder {
    std::string description; // "the dos ROM folder of the Batocera share"
    std::string usual;       // "/userdata/roms/dos"
    std::string reachedAlso; // how else it is reached: "on the device, \\BATOCERA\share\roms\dos over the network"
    std::string afterwards;  // the last line: "then update the game lists ..."
};
// The paragraph for such a device: the heading, where to copy the output folder, what to do then.
std::vector<std::string> copyEverythingInto(Target target, const std::filesystem::path& outputDir,
                                            const ConversionConf& conversionConf, const DeviceFolder& device);

// Each target's finishing.
const TargetFinishing& batoceraFinishing();
const TargetFinishing& recalboxFinishing();
const TargetFinishing& retropieFinishing();
const TargetFinishing& retrobatFinishing();
const TargetFinishing& emuelecFinishing();
const TargetFinishing& simplemenuFinishing();
const TargetFinishing& esotericFinishing();
const TargetFinishing& misterFinishing();

} // namespace zub
