#include "finishing/finishing.h"

#include "finishing/common.h"

namespace fs = std::filesystem;

namespace zub {

std::vector<fs::path> TargetFinishing::convertedGameOutputs(const fs::path& outputDir, const std::string& genreFolder,
                                                            const std::string&, const std::string& gameDir,
                                                            bool pureZip) const {
    const fs::path parent = genreFolder.empty() ? outputDir : outputDir / genreFolder;
    if (pureZip) return {parent / (fs::path(gameDir).stem().string() + ".zip")};
    return {parent / gameDir};
}

std::string TargetFinishing::plannedOutput(const PlannedNames& names) const {
    if (names.pureZip) return names.where + fs::path(names.gameDir).stem().string() + ".zip";
    return names.where + names.gameDir + "/";
}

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
    throw std::logic_error("a target without finishing");
}

} // namespace zub
