/*
 * Resolves a run's target name to its traits, judges the options by them and gathers everything
 * into one ConversionRequest. buildConversionRequest does the assembly: it calls
 * usesLongFolderNames, makeConversionConf and selectGames, then takes over the remaining sources.
 * unusedOptions tells the user which chosen options the target does not support. The folder checks
 * stand apart and are not called from the assembly; outputFolderProblem returns a message instead
 * of throwing, or nullopt when the two folders are separate.
 */
#include "run/conversionrequest.h"

#include "base/utf8path.h"
#include "finishing/finishing.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/platform.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Throws std::invalid_argument for an unknown name, and callers here let that pass through.
const TargetTraits& traitsNamed(const std::string& name) {
    const std::optional<Target> target = parseTarget(name);
    if (!target) throw std::invalid_argument("Unknown target \"" + name + "\"; use one of: " + knownTargetNames());
    return traitsOf(*target);
}

// The folder as the system finds it: absolute, links followed, no "." or "..".
fs::path realFolder(const fs::path& folder) {
    // The error code overloads keep a file system error from throwing; each failed step falls back
    // to the path reached so far.
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) absolute = folder;
    // The weak form also accepts a path whose last parts do not exist yet: with "/out" linking to
    // "/mnt/x", a missing "/out/new" becomes "/mnt/x/new".
    fs::path real = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : real).lexically_normal();
}

// Whether `outer` is the folder `inner` or one of the folders above it, as the file system has
// them: a bind mount or a link shows the same folder under another path, so folders are compared
// by identity, not only by name. `inner` is absolute and normal.
bool sameOrInside(const fs::path& inner, const fs::path& outer) {
    if (isSameOrInside(inner, realFolder(outer))) return true;
    const std::optional<FileIdentity> wanted = fileIdentity(outer);
    // Without this return, an empty identity would equal that of a folder in the chain that has
    // none either, and unrelated folders would match.
    if (!wanted) return false;
    // Climbs from `inner` to the root: "/a/b/c", "/a/b", "/a", "/". The root is its own parent,
    // which ends the loop.
    for (fs::path folder = inner;; folder = folder.parent_path()) {
        if (fileIdentity(folder) == wanted) return true;
        if (folder == folder.parent_path()) return false;
    }
}

} // namespace

std::optional<std::string> outputFolderProblem(const fs::path& collectionDir, const fs::path& outputDir) {
    const fs::path collection = realFolder(collectionDir);
    const fs::path output = realFolder(outputDir);
    const std::optional<FileIdentity> collectionId = fileIdentity(collection);
    // Equality is tested first because sameOrInside is also true for the same folder, which would
    // then get the "lies inside" message. Two missing identities must not count as a match.
    if (collection == output || (collectionId && collectionId == fileIdentity(output)))
        return "The output folder " + utf8Of(outputDir) + " is the collection folder; choose another, empty folder";
    if (sameOrInside(output, collection))
        return "The output folder " + utf8Of(outputDir) + " lies inside the collection folder " +
               utf8Of(collectionDir) + "; choose a folder outside the collection";
    if (sameOrInside(collection, output))
        return "The output folder " + utf8Of(outputDir) + " holds the collection folder " + utf8Of(collectionDir) +
               "; choose a folder that does not contain the collection";
    return std::nullopt;
}

std::optional<std::string> earlierRunProblem(const fs::path& outputDir, Target target) {
    return finishingOf(target).earlierRunProblem(outputDir);
}

// The target name is only looked up when the option is set, so an unknown target throws only then.
bool usesLongFolderNames(const ConversionOptions& options) {
    return options.longGameFolder && traitsNamed(options.targetName).offersLongFolderNames;
}

std::vector<UnusedOption> unusedOptions(const ConversionOptions& options) {
    const TargetTraits& traits = traitsNamed(options.targetName);
    std::vector<UnusedOption> unused;
    if (options.longGameFolder && !traits.offersLongFolderNames)
        unused.push_back({UnusedOption::Id::longGameFolder, "its game folders keep their short names"});
    if (options.dosboxPureZip && !traits.offersDosboxPureZip)
        unused.push_back({UnusedOption::Id::dosboxPureZip, "its games are not zipped for DOSBox Pure"});
    const auto& mappers = *traits.mappers;
    // "None" asks for no mapping, so it is not reported even if the target does not list it.
    if (options.mapper != "None" && std::find(mappers.begin(), mappers.end(), options.mapper) == mappers.end())
        unused.push_back({UnusedOption::Id::mapper, "no pad mapping file is written"});
    if (options.preExtractGames && traits.layout != GameLayout::tdlIndex)
        unused.push_back({UnusedOption::Id::preExtractGames, "only MiSTer games are pre-extracted"});
    return unused;
}

ConversionConf makeConversionConf(const ConversionOptions& options) {
    const TargetTraits& traits = traitsNamed(options.targetName);
    ConversionConf conf;
    conf.useDebugMode = options.debugMode;
    conf.useExpertMode = options.expertMode;
    conf.useKeyb2Joypad = options.keyb2joypad;
    conf.mapSticks = options.mapSticks;
    conf.mountPrefix = options.mountPrefix;
    conf.fullresolutionCfg = options.fullresolution;
    conf.rendererCfg = options.renderer;
    conf.outputCfg = options.output;
    conf.vsyncCfg = options.vsync;
    conf.preExtractGames = options.preExtractGames;
    conf.dosboxPureZip = options.dosboxPureZip && traits.offersDosboxPureZip;
    conf.downloadOnDemand = options.downloadOnDemand;
    const auto& mappers = *traits.mappers;
    // A mapper the target does not list becomes "None" without an error; unusedOptions is what
    // reports it.
    conf.mapper = std::find(mappers.begin(), mappers.end(), options.mapper) != mappers.end() ? options.mapper : "None";
    conf.gameMirrorUrl = options.gameMirrorUrl;
    return conf;
}

ConversionRequest buildConversionRequest(const ConversionOptions& options, RequestSources sources) {
    if (!sources.logger) throw std::invalid_argument("a conversion needs a logger");
    ConversionRequest request;
    request.target = traitsNamed(options.targetName).target;
    request.useLongFolderNames = usesLongFolderNames(options);
    request.useGenreSubFolders = options.genreSubFolders;
    request.conversionConf = makeConversionConf(options);
    // Must run before `gameIndex` is moved into the request below, since the lookup reads it.
    request.games = selectGames(sources.longNames, sources.gameIndex, *sources.logger);
    request.cache = std::move(sources.cache);
    request.scriptDir = std::move(sources.scriptDir);
    request.cacheDir = std::move(sources.cacheDir);
    request.collectionVersion = std::move(sources.collectionVersion);
    request.collectionDir = std::move(sources.collectionDir);
    request.outputDir = std::move(sources.outputDir);
    request.gameIndex = std::move(sources.gameIndex);
    request.logger = sources.logger;
    // Zero or a negative number means the default count.
    request.jobs = options.jobs > 0 ? options.jobs : defaultJobs();
    return request;
}

// hardware_concurrency may return 0 when the count is unknown; the result is then 1.
int defaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Returns one entry per name, in the same order and with duplicates kept, so positions match
// `longNames`. An unknown name is logged and leaves nullopt in its place: A, unknown, C gives A,
// nullopt, C.
std::vector<std::optional<std::string>> selectGames(const std::vector<std::string>& longNames, const GameIndex& index,
                                                    Logger& logger) {
    std::vector<std::optional<std::string>> games;
    games.reserve(longNames.size());
    for (const std::string& name : longNames) {
        const auto found = index.find(name);
        if (found != index.end()) {
            games.emplace_back(found->second);
        } else {
            logger.log("Game data not found for " + name +
                           "\nIf you used a v4 selection, some games names may have changed in v5",
                       LogLevel::Error);
            games.emplace_back(std::nullopt);
        }
    }
    // Counts the names asked for, including those not found: 3 in the example above.
    logger.log(std::to_string(longNames.size()) + " game(s) selected for conversion");
    return games;
}

} // namespace zub
