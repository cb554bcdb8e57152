/*
 * Answers what each conversion target offers from one constant table, so the lookups need no
 * branch per target. A lookup by enum value indexes the table directly, which ties the order of
 * the rows to the order of Target; a lookup by text scans the stored names. The mapper column
 * points at the vectors defined above the table, and callers get references to those same vectors.
 */
#include "targets/target.h"

#include "targets/conversionconf.h"

#include <ostream>
#include <stdexcept>

namespace zub {

namespace {

// The table keeps the addresses of these lists, and getMapperValues() hands out references to them
// that hold for the whole run.
const std::vector<std::string> mappersMiSTeR = {"None"};
const std::vector<std::string> mappersBatocera = {"None", "mapper.map", "padto.keys"};
const std::vector<std::string> mappersRecalbox = {"None", "mapper.map", "p2k"};
// Also the answer for a target name that is not known.
const std::vector<std::string> mappersDefault = {"None", "mapper.map"};

// In the order of Target. Columns: name, roms folder prefix, mappers, offers long folder names,
// offers the DOSBox Pure zip, long game folders, gamelist, gamelist folder, Windows paths, keeps the
// collection's screen settings, layout, cleans up at its end.
const std::array<TargetTraits, allTargets.size()> traitsTable = {{
    {Target::batocera, "Batocera", "/userdata/roms/dos", &mappersBatocera, true, true, true, true, "", false, false,
     GameLayout::gameFolders, false},
    {Target::recalbox, "Recalbox", "/recalbox/share/roms/dos", &mappersRecalbox, true, true, false, true, "", false,
     false, GameLayout::gameFolders, false},
    {Target::retropie, "Retropie", "/home/pi/RetroPie/roms/pc", &mappersDefault, false, false, false, true, "", false,
     false, GameLayout::confBesideFolder, false},
    {Target::retrobat, "Retrobat", "..\\\\..\\\\roms\\\\dos", &mappersBatocera, true, true, true, true, "", true, true,
     GameLayout::gameFolders, false},
    {Target::emuelec, "Emuelec", "/storage/roms/pcdata", &mappersDefault, false, false, false, true, "pc", false,
     false, GameLayout::dataAndLaunch, true},
    {Target::simplemenu, "OpenDingux/SimpleMenu", ".", &mappersDefault, false, false, false, false, "", false, false,
     GameLayout::gameFolders, false},
    {Target::esoteric, "OpenDingux/Esoteric", ".", &mappersDefault, false, false, false, false, "", false, false,
     GameLayout::gameFolders, false},
    {Target::mister, "MiSTer", ".", &mappersMiSTeR, false, false, false, false, "", false, false,
     GameLayout::tdlIndex, true},
}};

// Folds only A to Z and ignores the locale: "MISTER" equals "MiSTer", while other bytes must match
// exactly.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

const TargetTraits& traitsOf(Target target) {
    // at() throws for a value beyond the table instead of reading past it.
    const TargetTraits& traits = traitsTable.at(static_cast<size_t>(target));
    // Catches a row put in the wrong place, which would otherwise give one target the traits of
    // another.
    if (traits.target != target) throw std::logic_error("the target table is out of order");
    return traits;
}

std::string_view targetName(Target target) { return traitsOf(target).name; }

// The whole name has to match: "opendingux/esoteric" is found, "esoteric" alone is not.
std::optional<Target> parseTarget(std::string_view text) {
    for (const TargetTraits& traits : traitsTable)
        if (sameIgnoringAsciiCase(traits.name, text)) return traits.target;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, Target target) { return out << targetName(target); }

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const TargetTraits& traits : traitsTable) names.emplace_back(traits.name);
    return names;
}

std::string knownTargetNames() {
    std::string known;
    // The separator is left out while the text is empty, so it goes "Batocera", then "Batocera,
    // Recalbox".
    for (const TargetTraits& traits : traitsTable) known += (known.empty() ? "" : ", ") + std::string(traits.name);
    return known;
}

const std::vector<std::string>& getMapperValues(Target target) { return *traitsOf(target).mappers; }

const std::vector<std::string>& getMapperValues(std::string_view targetName) {
    const std::optional<Target> target = parseTarget(targetName);
    // An unknown name is no error here, so the returned list is never empty.
    return target ? getMapperValues(*target) : mappersDefault;
}

std::string getRomsFolderPrefix(Target target, const ConversionConf& conversionConf) {
    // Expert mode takes the user's prefix as it stands, even an empty one.
    if (conversionConf.useExpertMode) return conversionConf.mountPrefix;
    return std::string(traitsOf(target).romsFolderPrefix);
}

} // namespace zub
