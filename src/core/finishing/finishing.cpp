/*
 * Holds what the targets have in common: the default place and name of a finished DOS game, the
 * lookup from a target to its finishing object, and the text on taking the output to the device.
 * deliveryLines goes through finishingOf and then either hands over to the target's own lines or
 * builds a general text around its systemFolder.
 */
#include "finishing/finishing.h"

#include "base/utf8path.h"
#include "finishing/common.h"

#include "collections/collection.h"

namespace fs = std::filesystem;

namespace zub {

// The default layout is one folder or one zip per game, under the genre folder if there is one.
// stem() drops just the last extension, so "doom.pc" becomes "doom.zip" and "a.b.pc" becomes
// "a.b.zip".
std::vector<fs::path> TargetFinishing::convertedGameOutputs(const fs::path& outputDir, const std::string& genreFolder,
                                                            const std::string&, const std::string& gameDir,
                                                            bool pureZip) const {
    const fs::path parent = genreFolder.empty() ? outputDir : outputDir / pathOfUtf8(genreFolder);
    if (pureZip) return {parent / pathOfUtf8(utf8Of(pathOfUtf8(gameDir).stem()) + ".zip")};
    return {parent / pathOfUtf8(gameDir)};
}

// Must agree with convertedGameOutputs above; `where` already ends in "/", so nothing is put
// between it and the name.
std::string TargetFinishing::plannedOutput(const PlannedNames& names) const {
    if (names.pureZip) return names.where + utf8Of(pathOfUtf8(names.gameDir).stem()) + ".zip";
    return names.where + names.gameDir + "/";
}

// The references point to objects that live until the program ends, so callers may keep them.
const TargetFinishing& finishingOf(Target target) {
    switch (target) {
    case Target::batocera: return batoceraFinishing();
    case Target::recalbox: return recalboxFinishing();
    case Target::retropie: return retropieFinishing();
    case Target::retrobat: return retrobatFinishing();
    case Target::emuelec: return emuelecFinishing();
    case Target::simplemenu: return simplemenuFinishing();
    case Target::esoteric: return esotericFinishing();
    case Target::mister: return misterFinishing();
    }
    // Reached only by a value that matches no case; without a default label, compilers can warn
    // about an enumerator left out.
    throw std::logic_error("a target without finishing");
}

std::vector<std::string> deliveryLines(Target target, const std::string& collectionVersion, const fs::path& outputDir,
                                       const ConversionConf& conversionConf) {
    const TargetFinishing& finishing = finishingOf(target);
    if (collectionVersion == ZUBDOS || collectionVersion == ZUBWIN3X)
        return finishing.deliveryLines(outputDir, conversionConf);
    // The other collections' output is the same for every target: the games' files with a gamelist,
    // its pictures and manuals, all in the output folder.
    const std::string system = collectionVersion == C64DREAMS       ? "c64"
                               : collectionVersion == ZUBAPPLEIIGS ? "apple2gs"
                                                                   : "scummvm";
    const std::string systemName = collectionVersion == C64DREAMS       ? "Commodore 64"
                                   : collectionVersion == ZUBAPPLEIIGS ? "Apple IIGS"
                                                                       : "ScummVM";
    // A target without such a folder gets the text further down, which sends the user to the
    // emulator's own folder instead.
    if (const std::optional<std::string> folder = finishing.systemFolder(system))
        return {deliveryHeading(target),
                "  copy everything in " + utf8Of(outputDir) + " (the games, gamelist.xml, downloaded_images and " +
                    "manuals) into the " + systemName + " ROM folder: " + *folder + ";",
                "  then update the game lists or restart the system."};
    return {deliveryHeading(target),
            "  " + std::string(targetName(target)) + " lists no " + systemName +
                " games from a gamelist: copy the games' files from " + utf8Of(outputDir) +
                " to the folder its " + systemName + " emulator loads games from (gamelist.xml, " +
                "downloaded_images and manuals are not read there)."};
}

} // namespace zub
