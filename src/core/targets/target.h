#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

struct ConversionConf;

// The distributions a conversion writes for, in the order the window offers them.
enum class Target { batocera, recalbox, retropie, retrobat, emuelec, simplemenu, esoteric, mister };

inline constexpr std::array<Target, 8> allTargets = {Target::batocera, Target::recalbox,   Target::retropie,
                                                     Target::retrobat, Target::emuelec,    Target::simplemenu,
                                                     Target::esoteric, Target::mister};

// How the DOS games of a target lie in the output folder once finished.
enum class GameLayout {
    gameFolders,      // a folder per game holding its dosbox.bat and dosbox.cfg (or a DOSBox Pure zip)
    confBesideFolder, // a folder per game and, beside it, the configuration that launches it (Retropie)
    dataAndLaunch,    // the game's data in "pcdata", its launch files in "pc" (Emuelec)
    tdlIndex,         // zips under 8.3 names, indexed for the DOS launcher TDL (MiSTer)
};

// What a target offers and how its games look: the one table that tells the targets apart. The
// steps that are a target's own (its finishing of a game and of a run) live in finishing/.
struct TargetTraits {
    Target target;
    // The name stored in settings files and given on the command line ("conversionType" in the
    // settings file); never changed, as files written by earlier versions name it.
    std::string_view name;
    // The folder under which the target system sees the converted games (expert mode's mount prefix
    // replaces it); "." where the games are mounted beside their launch files.
    std::string_view romsFolderPrefix;
    // The mapper choices ("None" is a choice, not an absent value).
    const std::vector<std::string>* mappers;
    // Whether the window and the command line offer long game folder names and the DOSBox Pure zip.
    bool offersLongFolderNames;
    bool offersDosboxPureZip;
    // Whether a DOS game folder takes the game's title when long folder names are asked for.
    bool longGameFolders;
    // Whether DOS games get a gamelist and its pictures (the other collections always get one).
    bool writesGamelist;
    // The folder of the gamelist inside the output folder ("" for the output folder itself).
    std::string_view gamelistFolder;
    // Whether the target runs DOSBox on Windows: paths written with backslashes.
    bool windowsPaths;
    // Whether the game keeps the collection's screen settings: its "options.conf" is laid over the
    // game's configuration and the game's fullresolution and output stay as they are.
    bool keepsCollectionScreenSettings;
    GameLayout layout;
    // Whether a run removes at its end the folders it made for its own use; such a run lists every
    // folder it makes at the top of the output folder.
    bool cleansUpAtEnd;
};

const TargetTraits& traitsOf(Target target);

// The target's stored name ("Batocera", "OpenDingux/Esoteric", "MiSTer", ...).
std::string_view targetName(Target target);
// The target a stored name gives, in any letter case ("batocera", "opendingux/esoteric").
std::optional<Target> parseTarget(std::string_view text);
// Writes the stored name.
std::ostream& operator<<(std::ostream& out, Target target);
// The stored names, in the order the window offers them.
std::vector<std::string> targetNames();
// The names joined by ", ", for messages listing the known targets.
std::string knownTargetNames();

const std::vector<std::string>& getMapperValues(Target target);
// The same for a target named as stored; the choices every target offers for an unknown name.
const std::vector<std::string>& getMapperValues(std::string_view targetName);

// The folder under which the target system sees the converted games: the target's own, or the
// mount prefix in expert mode.
std::string getRomsFolderPrefix(Target target, const ConversionConf& conversionConf);

} // namespace zub
