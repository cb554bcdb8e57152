/*
 * Checks how chosen options and run sources become a ConversionRequest, and when a run is refused.
 * Two helpers supply the same generous input to each builder test, so differences in the result
 * come from the target name alone. The last test works on a real temporary folder and covers the
 * separate check for leftovers of an earlier run.
 */
#include "run/conversionrequest.h"
#include "base/logger.h"

#include "testsupport.h"

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

// Switches on options that some targets don't offer, so a test can see them being dropped.
ConversionOptions optionsFor(const std::string& targetName) {
    ConversionOptions options;
    options.targetName = targetName;
    options.longGameFolder = true;
    options.genreSubFolders = true;
    options.dosboxPureZip = true;
    options.mapper = "padto.keys";
    options.mountPrefix = "/m";
    return options;
}

// Only the logger's address is stored, so the caller's logger must outlive the returned sources.
RequestSources sourcesWith(Logger& logger) {
    RequestSources sources;
    sources.scriptDir = "/program";
    sources.cacheDir = "/program/cache";
    sources.collectionVersion = "ZubDOS v6";
    sources.collectionDir = "/collection";
    sources.outputDir = "/output";
    sources.gameIndex = {{"Hello World (1991)", "hello"}, {"Abuse (1996)", "abuse"}};
    // The order differs from the index and the middle name has no entry there, which lets the test
    // tell lookup order and missing games apart.
    sources.longNames = {"Abuse (1996)", "Not There (2000)", "Hello World (1991)"};
    sources.logger = &logger;
    return sources;
}

TEST(ConversionRequestBuilder, AppliesTheRulesAndSelectsTheGames) {
    std::ostringstream out;
    Logger logger(out);
    // The lower-case name still finds Target::retrobat, so matching ignores case here.
    const ConversionRequest request = buildConversionRequest(optionsFor("retrobat"), sourcesWith(logger));
    EXPECT_EQ(request.target, Target::retrobat);
    EXPECT_TRUE(request.useLongFolderNames);
    EXPECT_TRUE(request.useGenreSubFolders);
    EXPECT_TRUE(request.conversionConf.dosboxPureZip);
    EXPECT_EQ(request.conversionConf.mapper, "padto.keys");
    EXPECT_EQ(request.conversionConf.mountPrefix, "/m");
    // Results follow the order of longNames. A name without an index entry keeps its place as
    // nullopt instead of being skipped.
    EXPECT_EQ(request.games, (std::vector<std::optional<std::string>>{"abuse", std::nullopt, "hello"}));
    EXPECT_EQ(request.gameIndex.size(), 2u);
    EXPECT_EQ(request.scriptDir, fs::path("/program"));
    EXPECT_EQ(request.collectionVersion, "ZubDOS v6");
    EXPECT_EQ(request.collectionDir, fs::path("/collection"));
    EXPECT_EQ(request.outputDir, fs::path("/output"));
    EXPECT_EQ(request.logger, &logger);
    EXPECT_FALSE(request.progress);
    const std::vector<std::string> log = zubtest::takeMessages(logger);
    // The count is of selected names, so the one that was not found is included.
    EXPECT_NE(std::find(log.begin(), log.end(), "3 game(s) selected for conversion"), log.end());
}

// The same options give each target only what it offers.
TEST(ConversionRequestBuilder, ATargetGetsOnlyWhatItOffers) {
    std::ostringstream out;
    Logger logger(out);
    const ConversionRequest retropie = buildConversionRequest(optionsFor("Retropie"), sourcesWith(logger));
    EXPECT_EQ(retropie.target, Target::retropie);
    EXPECT_FALSE(retropie.useLongFolderNames);
    EXPECT_FALSE(retropie.conversionConf.dosboxPureZip);
    // A mapper the target doesn't offer is replaced by the text "None", not by an empty string.
    EXPECT_EQ(retropie.conversionConf.mapper, "None");
    const ConversionRequest mister = buildConversionRequest(optionsFor("MISTER"), sourcesWith(logger));
    EXPECT_EQ(mister.target, Target::mister);
    EXPECT_EQ(mister.conversionConf.mapper, "None");
}

TEST(ConversionRequestBuilder, AnUnknownTargetOrNoLoggerIsRefused) {
    std::ostringstream out;
    Logger logger(out);
    try {
        buildConversionRequest(optionsFor("Amiga"), sourcesWith(logger));
        // Reached only if the builder did not throw; it fails the test and leaves it.
        FAIL() << "no failure";
    } catch (const std::invalid_argument& failure) {
        // The full text is compared, so adding, renaming or reordering a target means updating
        // this list.
        EXPECT_EQ(std::string(failure.what()),
                  "Unknown target \"Amiga\"; use one of: Batocera, Recalbox, Retropie, Retrobat, Emuelec, "
                  "OpenDingux/SimpleMenu, OpenDingux/Esoteric, MiSTer");
    }
    RequestSources noLogger = sourcesWith(logger);
    noLogger.logger = nullptr;
    // The target is a valid one, which leaves the null logger as the only cause of the exception.
    EXPECT_THROW(buildConversionRequest(optionsFor("Batocera"), std::move(noLogger)), std::invalid_argument);
}

class EarlierRun : public zubtest::TempDirTest {};

// Only a MiSTer run refuses a folder an earlier run left its index in.
TEST_F(EarlierRun, OnlyTheTdlIndexOfAnEarlierMisterRunStopsARun) {
    // The folder stays empty: its presence alone is enough to be reported for MiSTer.
    fs::create_directories(tmp / "TDL_VHD");
    for (const Target target : allTargets) {
        const auto problem = earlierRunProblem(tmp, target);
        EXPECT_EQ(problem.has_value(), target == Target::mister) << target;
    }
    // Removing the folder clears the problem, which shows that the existing output folder itself
    // is accepted. fs::remove deletes a directory only when it is empty.
    fs::remove(tmp / "TDL_VHD");
    EXPECT_EQ(earlierRunProblem(tmp, Target::mister), std::nullopt);
}

} // namespace
