/*
 * Checks the table of conversion targets and the lookups built on it: mapper choices, names, ROM
 * folder prefixes, feature flags and finishing. The expected values are spelled out here, so
 * changing one in the table means changing it here too. The prefix tests run over hand-written
 * cases, while two of the table tests walk allTargets and so take in a new target by themselves.
 */
#include "finishing/finishing.h"
#include "targets/conversionconf.h"
#include "targets/target.h"

#include "testsupport.h"

namespace fs = std::filesystem;
using namespace zub;

namespace {

TEST(TargetTable, MapperValues) {
    using V = std::vector<std::string>;
    // The outer parentheses are needed: the preprocessor does not group by braces, so the comma
    // between the strings would split the macro's arguments.
    EXPECT_EQ(getMapperValues(Target::esoteric), (V{"None", "mapper.map"}));
    EXPECT_EQ(getMapperValues(Target::retrobat), (V{"None", "mapper.map", "padto.keys"}));
    EXPECT_EQ(getMapperValues(Target::batocera), (V{"None", "mapper.map", "padto.keys"}));
    EXPECT_EQ(getMapperValues(Target::recalbox), (V{"None", "mapper.map", "p2k"}));
    EXPECT_EQ(getMapperValues(Target::mister), (V{"None"}));
    EXPECT_EQ(getMapperValues(Target::emuelec), (V{"None", "mapper.map"}));
}

struct PrefixCase {
    Target type;
    std::string expected;
};

// GoogleTest prints a failing case through this operator; without it the parameter would show as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const PrefixCase& c) { return os << c.type; }

class RomsFolderPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(RomsFolderPrefix, ByConversionType) {
    EXPECT_EQ(getRomsFolderPrefix(GetParam().type, ConversionConf{}), GetParam().expected);
}

// Clearing the prefix for the second call shows that expert mode returns even an empty one, with
// no fallback to the target's default.
TEST_P(RomsFolderPrefix, ExpertModeUsesTheMountPrefixForEveryType) {
    ConversionConf conf;
    conf.useExpertMode = true;
    conf.mountPrefix = "/mnt/games";
    EXPECT_EQ(getRomsFolderPrefix(GetParam().type, conf), "/mnt/games");
    conf.mountPrefix.clear();
    EXPECT_EQ(getRomsFolderPrefix(GetParam().type, conf), "");
}

// Both TEST_P bodies run for each of these eight cases, which makes 16 tests. The list does not
// follow allTargets, so a new target needs its own case.
INSTANTIATE_TEST_SUITE_P(Types, RomsFolderPrefix,
                         ::testing::Values(PrefixCase{Target::batocera, "/userdata/roms/dos"},
                                           PrefixCase{Target::recalbox, "/recalbox/share/roms/dos"},
                                           PrefixCase{Target::retropie, "/home/pi/RetroPie/roms/pc"},
                                           PrefixCase{Target::retrobat, R"(..\\..\\roms\\dos)"},
                                           PrefixCase{Target::emuelec, "/storage/roms/pcdata"},
                                           PrefixCase{Target::simplemenu, "."}, PrefixCase{Target::esoteric, "."},
                                           PrefixCase{Target::mister, "."}));

// With two backslashes per separator the length is 2+2+2+2+4+2+3 = 17; single ones would give 14.
TEST(RomsFolderPrefixText, RetrobatPrefixHasDoubledBackslashes) {
    EXPECT_EQ(getRomsFolderPrefix(Target::retrobat, ConversionConf{}).size(), 17u);
}

TEST(ConversionTypes, FixedOrder) {
    EXPECT_EQ(targetNames(), (std::vector<std::string>{"Batocera", "Recalbox", "Retropie", "Retrobat", "Emuelec",
                                                         "OpenDingux/SimpleMenu", "OpenDingux/Esoteric", "MiSTer"}));
}


TEST(TargetTable, EveryTargetHasItsRowAndItsFinishing) {
    for (const Target target : allTargets) {
        // Catches a lookup that hands back another target's row.
        EXPECT_EQ(traitsOf(target).target, target);
        EXPECT_EQ(parseTarget(targetName(target)), target) << target;
        EXPECT_FALSE(getMapperValues(target).empty()) << target;
        EXPECT_EQ(getMapperValues(target).front(), "None") << target;
        EXPECT_NO_THROW(finishingOf(target)) << target;
    }
}

// What each target offers, as the window and the command line show it.
TEST(TargetTable, OffersByTarget) {
    // Names are gathered in allTargets order, so the expected lists depend on that order as well
    // as on the flags.
    std::vector<std::string> longNames, pureZips, gamelists, windows;
    for (const Target target : allTargets) {
        const TargetTraits& traits = traitsOf(target);
        if (traits.offersLongFolderNames) longNames.emplace_back(traits.name);
        if (traits.offersDosboxPureZip) pureZips.emplace_back(traits.name);
        if (traits.writesGamelist) gamelists.emplace_back(traits.name);
        if (traits.windowsPaths) windows.emplace_back(traits.name);
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(longNames, (V{"Batocera", "Recalbox", "Retrobat"}));
    EXPECT_EQ(pureZips, (V{"Batocera", "Recalbox", "Retrobat"}));
    EXPECT_EQ(gamelists, (V{"Batocera", "Recalbox", "Retropie", "Retrobat", "Emuelec"}));
    EXPECT_EQ(windows, (V{"Retrobat"}));
}

TEST(TargetTable, NamesInAnyLetterCase) {
    EXPECT_EQ(parseTarget("opendingux/esoteric"), Target::esoteric);
    EXPECT_EQ(parseTarget("MISTER"), Target::mister);
    EXPECT_EQ(parseTarget("batocera"), Target::batocera);
    // Part of a name, here of "OpenDingux/Esoteric", is no match.
    EXPECT_EQ(parseTarget("dingux"), std::nullopt);
    EXPECT_EQ(parseTarget(""), std::nullopt);
    // The overload taking text does not reject an unknown name but answers with this pair.
    EXPECT_EQ(getMapperValues("Amiga"), (std::vector<std::string>{"None", "mapper.map"}));
    EXPECT_EQ(getMapperValues("recalbox"), getMapperValues(Target::recalbox));
}

} // namespace
