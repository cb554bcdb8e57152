// zubconverter-cli: the headless front end over the conversion core.

#include "collections/collection.h"
#include "collections/download.h"
#include "collections/gameindex.h"
#include "collections/imagecache.h"
#include "converters/converterfactory.h"
#include "converters/plan.h"
#include "metadata/metadatahandler.h"
#include "run/conversionrequest.h"
#include "run/verify.h"
#include "base/logger.h"
#include "targets/target.h"
#include "base/platform.h"
#include "base/programfolders.h"
#include "base/version.h"

#include "base/closenames.h"
#include "briefprinter.h"
#include "collectionfolder.h"
#include "gamefinder.h"
#include "jsonreport.h"
#include "wordcheck.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

// The standard streams' file descriptors, the same on every system.
constexpr int standardOutput = 1;
constexpr int standardError = 2;

constexpr const char* title = programTitle;

constexpr int exitOk = 0;
// Given for a run that was aborted or had failures, a plan that does not fit, is refused or has
// failing games, a verify that found broken paths, and an exception that reaches main.
constexpr int exitGamesFailed = 1;
// Given when the command cannot start as asked: wrong options, an unknown target or game, a folder
// that is no collection or does not exist.
constexpr int exitUsage = 2;

// How a command reports: what its log prints, and whether standard output gets a JSON document
// (the log then goes to standard error).
struct OutputChoice {
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    // Sets up a logger printing to the stream of `fd`: by default through `brief` (a line per game),
    // quiet or verbose by the logger itself.
    void setUp(Logger& logger, int fd, cli::BriefPrinter& brief) const {
        // The printer holds a reference to brief, so brief must outlive the last line logged;
        // runConvert and runPlan declare it before the logger, so it is destroyed after it.
        if (!quiet && !verbose) {
            logger.setPrinter([&brief](const Logger::PrintedLine& line) { brief.print(line); });
            return;
        }
        // fd is only asked about here, not written to; it must belong to the stream the logger was
        // built with, or the colour choice would be made for another stream. Should both flags be
        // set, quiet wins.
        logger.setPrinting(quiet ? Verbosity::quiet : Verbosity::verbose, colourWanted(fd), writesToFile(fd));
    }
};

// What convert and plan were asked for. main binds the options of both commands to one instance,
// which works because a single command runs per call; makeRequest then checks the values and
// completes options.
struct ConvertArgs {
    std::string collection;
    std::string output;
    std::string target;
    std::string selection;
    std::vector<std::string> games;
    bool all = false;
    // Read only together with selection; the option parser refuses it otherwise.
    bool skipUnknown = false;
    bool force = false;
    // Filled by the parser except for targetName, which makeRequest copies from target.
    ConversionOptions options;
};

// An unknown target, with the nearest names and the list of all.
std::string unknownTargetText(const std::string& target) {
    const std::vector<std::string> names = targetNames();
    const std::vector<std::string> near = closeNames(names, target);
    return "Unknown target \"" + target + "\"" + (near.empty() ? "" : "; did you mean " + quotedChoice(near) + "?") +
           " Use one of: " + knownTargetNames();
}

// Prints the collection the folder is; a folder that is none is named with what it holds instead
// (the document is printed for any folder that exists).
int runDetect(const std::string& collection, bool json) {
    // With --json, a folder that exists gets its document even when it is no collection: one
    // holding two collections prints a null identifier and both folders, and the exit status is
    // still 2. The explanation goes to standard error, which leaves standard output to the
    // document or the identifier alone.
    const cli::CollectionFolder found = cli::examineCollectionFolder(collection);
    const int status = found.identifier ? exitOk : exitUsage;
    if (json && found.exists) std::cout << cli::detectReport(found, status).dump(2) << '\n';
    if (!json && found.identifier) std::cout << *found.identifier << '\n';
    if (const auto problem = cli::collectionFolderProblem(found)) std::cerr << *problem << '\n';
    return status;
}

int runList(const ProgramFolders& folders, const std::string& collection, bool json) {
    const cli::CollectionFolder found = cli::examineCollectionFolder(collection);
    if (const auto problem = cli::collectionFolderProblem(found)) {
        std::cerr << *problem << '\n';
        return exitUsage;
    }
    // Messages from loading the index go to standard error, so that standard output holds nothing
    // but the names or the document.
    Logger logger(std::cerr);
    // The identifier is set here: collectionFolderProblem answers nothing only when there is one.
    const GameIndex index = loadGameIndex(collection, folders.indexes, *found.identifier, logger);
    if (json) {
        std::cout << cli::listReport(found, index, exitOk).dump(2) << '\n';
        return exitOk;
    }
    for (const auto& [longName, shortName] : index) std::cout << longName << '\n';
    return exitOk;
}

// The titles the gamelist shows for the games of the index, read from the collection's metadata;
// none for a collection whose metadata cannot be read that way.
std::vector<cli::GameTitle> gamelistTitles(const ProgramFolders& folders, const std::string& collection,
                                           const std::string& collectionVersion, const GameIndex& index) {
    // Titles are an extra way to find a game, so a failure to read them yields an empty list and
    // the search goes on by the other names.
    try {
        const MetadataStore store = readMetadataStore(folders.shipped, collection, collectionVersion, ImageCaches{});
        std::vector<cli::GameTitle> titles;
        for (const auto& [longName, shortName] : index) {
            const auto record = store.metadatas.find(metadataKey(shortName));
            if (record != store.metadatas.end())
                titles.push_back({longName, record->second.name, record->second.year.value_or("")});
        }
        return titles;
    } catch (const std::exception&) {
        return {};
    }
}

// Each short name of the index with the first of its long names.
std::map<std::string, std::string> longNamesOf(const GameIndex& index) {
    std::map<std::string, std::string> longNames;
    // emplace leaves an existing entry alone, so a short name listed under several long names
    // keeps the one the index gives first.
    for (const auto& [longName, shortName] : index) longNames.emplace(shortName, longName);
    return longNames;
}

// The request of a convert or plan command; absent (and logged) for a usage error.
std::optional<ConversionRequest> makeRequest(const ProgramFolders& folders, ConvertArgs& args, Logger& logger,
                                             bool withPictures) {
    // The checks return at the first failure, and later steps lean on them: once this one has
    // passed, parseTarget(args.target) can be dereferenced further down and in runConvert.
    if (!parseTarget(args.target)) {
        logger.log(unknownTargetText(args.target), LogLevel::Error);
        return std::nullopt;
    }
    const cli::CollectionFolder collectionFolder = cli::examineCollectionFolder(args.collection);
    if (const auto problem = cli::collectionFolderProblem(collectionFolder)) {
        logger.log(*problem, LogLevel::Error);
        return std::nullopt;
    }
    // Set at this point, since a folder without an identifier has just been turned away; the
    // dereferences below and in the lambda count on it.
    const auto& collectionVersion = collectionFolder.identifier;
    if (args.options.downloadOnDemand) {
        if (const auto refusal = downloadOnDemandRefusal(*collectionVersion)) {
            logger.log(*refusal, LogLevel::Error);
            return std::nullopt;
        }
    }
    if (!fs::is_directory(args.output)) {
        logger.log("The output folder " + args.output + " does not exist; create it first", LogLevel::Error);
        return std::nullopt;
    }
    if (const auto problem = outputFolderProblem(args.collection, args.output)) {
        logger.log(*problem, LogLevel::Error);
        return std::nullopt;
    }

    const GameIndex index = loadGameIndex(args.collection, folders.indexes, *collectionVersion, logger);
    // The lambda reads the metadata only if finder runs out of long and short names to match. It
    // captures locals by reference, which holds as finder does not leave this function.
    cli::GameFinder finder(index, [&] { return gamelistTitles(folders, args.collection, *collectionVersion, index); });
    std::vector<std::string> longNames;
    if (args.all) {
        for (const auto& entry : index) longNames.push_back(entry.first);
    } else if (!args.selection.empty()) {
        if (!fs::is_regular_file(args.selection)) {
            logger.log("The selection file " + args.selection + " does not exist", LogLevel::Error);
            return std::nullopt;
        }
        // The file's lines as the window reads them (byte-order mark, line ends, blank lines); the
        // names not written exactly as the index has them are matched here, in any letter case.
        std::ostringstream unread;
        // Takes what readSelectionFile logs and is not printed, because the names it could not
        // match may still match below.
        Logger silent(unread);
        std::vector<std::string> notExact;
        // names holds the lines that equal a long name of the index; the remaining lines arrive in
        // notExact.
        const auto names = readSelectionFile(args.selection, index, silent, &notExact);
        if (!names) return std::nullopt;
        longNames = *names;
        std::vector<std::string> unknown;
        for (const std::string& name : notExact) {
            // findListed looks at long names alone, so a short name or a gamelist title in the
            // file does not count as a match.
            const GameNameMatch match = finder.findListed(name);
            if (match.longName) {
                longNames.push_back(*match.longName);
                continue;
            }
            unknown.push_back(name);
            logger.log("Game \"" + name + "\" not found in collection" +
                           (match.closeNames.empty() ? "" : "; did you mean " + quotedChoice(match.closeNames) + "?"),
                       LogLevel::Error);
        }
        // unique drops only neighbours that are equal, so the sort has to come first. A game
        // listed once exactly and once in another letter case is thereby converted a single time.
        std::sort(longNames.begin(), longNames.end());
        longNames.erase(std::unique(longNames.begin(), longNames.end()), longNames.end());
        logger.log("Loaded selection File \"" + args.selection + "\" with " + std::to_string(longNames.size()) +
                   " games");
        // A name the collection lacks stops the command before any game: a misspelt line would
        // otherwise silently convert less than the file asks for.
        if (!unknown.empty()) {
            std::string list;
            for (const std::string& name : unknown) list += (list.empty() ? "\"" : ", \"") + name + "\"";
            const std::string text = "The selection file " + args.selection + " names " +
                                     std::to_string(unknown.size()) + (unknown.size() == 1 ? " game" : " games") +
                                     " that the collection does not have: " + list;
            // Without --skip-unknown one unmatched line ends the command, even if the others
            // matched; with it the same text becomes a warning and the matched games go on.
            if (!args.skipUnknown) {
                logger.log(text + " (--skip-unknown converts the others)", LogLevel::Error);
                return std::nullopt;
            }
            logger.warn(text + "; skipped");
        }
    } else {
        // A name is found as written, in another letter case, without its year, by its short name
        // or by its gamelist title; a game the collection lacks stops the command before any game,
        // naming the games near it.
        bool allKnown = true;
        // The loop runs to its end after a miss, so that one call reports every name that was not
        // found.
        for (const std::string& name : args.games) {
            const GameNameMatch match = finder.find(name);
            if (match.longName) {
                longNames.push_back(*match.longName);
                continue;
            }
            allKnown = false;
            logger.log("The collection does not have the game \"" + name + "\"" +
                           (match.closeNames.empty() ? "" : "; did you mean " + quotedChoice(match.closeNames) + "?"),
                       LogLevel::Error);
        }
        if (!allKnown) return std::nullopt;
        // Two names can lead to one game, such as its short name and its long name; it must appear
        // once in the request.
        std::sort(longNames.begin(), longNames.end());
        longNames.erase(std::unique(longNames.begin(), longNames.end()), longNames.end());
    }

    // Must come before unusedOptions and buildConversionRequest, which get the target through the
    // options.
    args.options.targetName = args.target;
    RequestSources sources;
    sources.scriptDir = folders.shipped;
    sources.cacheDir = folders.cache;
    sources.collectionVersion = *collectionVersion;
    sources.collectionDir = args.collection;
    sources.outputDir = args.output;
    sources.gameIndex = index;
    sources.longNames = std::move(longNames);
    // buildCache is given the cache folder, and plan promises to write nothing, so plan passes
    // false and goes without pictures.
    if (withPictures) sources.cache = buildCache(folders.cache, args.collection, *collectionVersion, logger);
    // The request is given a bare pointer: the caller's logger has to outlive the request and the
    // converter made from it.
    sources.logger = &logger;
    // A choice the target does not use is named rather than dropped silently.
    for (const UnusedOption& unused : unusedOptions(args.options)) {
        std::string flag;
        // There is no default case, so a new UnusedOption::Id needs its flag added here; otherwise
        // the warning would begin without one.
        switch (unused.option) {
        case UnusedOption::Id::longGameFolder: flag = "--long-folders"; break;
        case UnusedOption::Id::dosboxPureZip: flag = "--dosbox-pure-zip"; break;
        case UnusedOption::Id::mapper: flag = "--mapper " + args.options.mapper; break;
        case UnusedOption::Id::preExtractGames: flag = "--pre-extract"; break;
        }
        logger.warn(flag + " is not used for " + std::string(targetName(*parseTarget(args.target))) + ": " +
                    unused.instead);
    }
    ConversionRequest request = buildConversionRequest(args.options, std::move(sources));
    request.reconvert = args.force;
    return request;
}

// Runs a conversion from set-up to exit status: the log starts first, makeRequest checks and
// resolves the arguments, the converter does the games, and the report is printed last. With
// --json the log moves to standard error, since standard output must hold one document and nothing
// else.
int runConvert(const ProgramFolders& folders, ConvertArgs& args, const OutputChoice& output) {
    std::ostream& printed = output.json ? std::cerr : std::cout;
    const int printedFd = output.json ? standardError : standardOutput;
    cli::BriefPrinter brief(printed, colourWanted(printedFd));
    Logger logger(printed);
    output.setUp(logger, printedFd, brief);
    // Comes before the first log call, so that the title, the folders and any problem makeRequest
    // finds are logged with the run log already started.
    logger.startRunLog(folders.logs);
    logger.log(title);
    const std::vector<std::string> where = describeProgramFolders(folders);
    logger.log(where.front());
    for (size_t i = 1; i < where.size(); ++i) logger.detail(where[i]);
    auto request = makeRequest(folders, args, logger, true);
    if (!request) return exitUsage;
    // The index comes with the request, and the long names must be in place before convertGames
    // logs its first game. Taking them after the move below would read a request already moved
    // from.
    brief.setLongNames(longNamesOf(request->gameIndex));
    checkSpaceBeforeRun(*request, logger);

    std::unique_ptr<Converter> converter;
    try {
        // request is used up here; what follows reads args and result instead.
        converter = makeConverter(std::move(*request));
    } catch (const std::invalid_argument& unsupported) {
        // A request the factory cannot serve is the user's choice to correct, so it counts as a
        // usage error rather than a failed run.
        logger.log(unsupported.what(), LogLevel::Error);
        return exitUsage;
    }
    const RunResult result = converter->convertGames();
    // Has to follow convertGames: a game still open there gets its line now, before the abort
    // reason.
    brief.finish();
    const bool aborted = result.outcome == RunResult::Outcome::Aborted;
    if (aborted) std::cerr << "zubconverter-cli: " << result.abortReason << '\n';
    // One failed game among many is enough for exit status 1. Skipped games, and a run stopped
    // without failures, leave it at 0.
    const int status = aborted || !result.failures.empty() ? exitGamesFailed : exitOk;
    if (output.json) {
        const cli::ReportHeader header{"convert", std::string(targetName(*parseTarget(args.target))), args.output,
                                       status};
        std::cout << cli::convertReport(header, result, logger.runLog()).dump(2) << '\n';
    }
    return status;
}

// Prints what a conversion would need and make; writes nothing. Exit 1 when the games do not fit
// or some of them would fail.
int runPlan(const ProgramFolders& folders, ConvertArgs& args, const OutputChoice& output) {
    // Standard output belongs to the plan, as text or as JSON, so the log goes to standard error
    // in both cases.
    cli::BriefPrinter brief(std::cerr, colourWanted(standardError));
    Logger logger(std::cerr);
    output.setUp(logger, standardError, brief);
    const auto request = makeRequest(folders, args, logger, false);
    if (!request) return exitUsage;
    const ConversionPlan plan = planConversion(*request);
    // All three conditions must hold for 0: ten games with one failing give 1 even when the space
    // suffices.
    const int status = !plan.refused && plan.enoughSpace() && plan.failing == 0 ? exitOk : exitGamesFailed;
    if (output.json) {
        const cli::ReportHeader header{"plan", std::string(targetName(plan.target)), args.output, status};
        std::cout << cli::planReport(header, plan, request->gameIndex).dump(2) << '\n';
    } else {
        for (const std::string& line : describePlan(plan)) std::cout << line << '\n';
    }
    return status;
}

// The launch paths of a finished output folder, once it is known to hold a conversion of the
// target (named, or worked out from its files).
int runVerify(const std::string& output, const std::string& target, const std::optional<std::string>& mountPrefix,
              bool json) {
    // Stays empty without --target; verifyOutputFolder then works the target out. A name that is
    // given but unknown ends the command before the folder is looked at.
    std::optional<Target> named;
    if (!target.empty()) {
        named = parseTarget(target);
        if (!named) {
            std::cerr << unknownTargetText(target) << '\n';
            return exitUsage;
        }
    }
    if (!fs::is_directory(output)) {
        std::cerr << "The output folder " << output << " does not exist\n";
        return exitUsage;
    }
    const VerifyVerdict verdict = verifyOutputFolder(output, named, mountPrefix);
    // Starts at failure, so a verdict that is neither checked nor severalTargets ends with 1.
    // severalTargets gives 2, like other calls that the user has to word differently.
    int status = exitGamesFailed;
    if (verdict.kind == VerifyVerdict::Kind::checked) status = verdict.check->broken.empty() ? exitOk : exitGamesFailed;
    if (verdict.kind == VerifyVerdict::Kind::severalTargets) status = exitUsage;
    if (json) {
        // The target the check settled on comes first, then the one named; with neither, the
        // document shows an empty string.
        const std::optional<Target> shown = verdict.checkedAs ? verdict.checkedAs : named;
        const cli::ReportHeader header{"verify", shown ? std::string(targetName(*shown)) : std::string(), output, status};
        // When nothing was checked an empty LaunchCheck stands in, so that the document has the
        // same keys either way.
        nlohmann::json report = cli::verifyReport(header, verdict.check.value_or(LaunchCheck{}));
        // verifyReport is not handed the verdict's notes, so they are added to its document here.
        report["notes"] = verdict.notes;
        std::cout << report.dump(2) << '\n';
    } else {
        for (const std::string& line : verdict.notes) std::cout << line << '\n';
        if (verdict.check)
            for (const std::string& line : describeLaunchCheck(*verdict.check)) std::cout << line << '\n';
    }
    return status;
}

} // namespace

// Declares the commands, parses the words and hands over to one run function, whose result is the
// exit status. Word check, parsing and the command itself each have their own way out: the first
// two end with 2 on a mistake, an exception from the third with 1.
int main(int argc, char** argv) {
    prepareConsole();
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    const ProgramFolders folders = programFolders(argc > 0 ? argv[0] : nullptr);
    ignoreFileSizeSignal();
    loadTimeZoneOnce();

    CLI::App app{std::string(title) + ": converts an installed game collection for retro-gaming distributions"};
    // Exactly one command per call. The dispatch at the end relies on it: what is not detect,
    // list, verify or plan must be convert.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("zubconverter-cli ") + programVersion, "Print the version and exit");

    // The examples that end --help.
    app.footer("Examples:\n"
               "  zubconverter-cli detect --collection ~/Games/ZubDOS\n"
               "  zubconverter-cli plan --collection ~/Games/ZubDOS --output /media/usb/roms/dos --target batocera "
               "--all\n"
               "  zubconverter-cli convert --collection ~/Games/ZubDOS --output /media/usb/roms/dos --target batocera "
               "--game hello --game \"Tool Box\"");

    const std::string collectionHelp =
        "The folder the collection is installed in (the one holding its games, metadata and pictures); a folder "
        "that holds several collections is answered with their folders";
    std::string collection;
    bool collectionJson = false;
    auto* detectCmd = app.add_subcommand("detect", "Print which collection a folder holds (ZubDOS v6, C64 Dreams, ...)");
    detectCmd->add_option("--collection", collection, collectionHelp)->required();
    detectCmd->add_flag("--json", collectionJson,
                        "Print one JSON document on standard output: the collection found (or null) and the "
                        "collections in the folders inside it");

    auto* listCmd = app.add_subcommand("list", "Print the long names of the collection's games, the names --game and "
                                               "selection files take");
    listCmd->add_option("--collection", collection, collectionHelp)->required();
    listCmd->add_flag("--json", collectionJson,
                      "Print one JSON document on standard output: each game's long name and short name");

    ConvertArgs args;
    OutputChoice outputChoice;
    auto* convertCmd = app.add_subcommand("convert", "Convert games of a collection for a target");
    auto* planCmd = app.add_subcommand(
        "plan", "Show what converting the games would need and make (space, archives, output names); writes nothing");
    // Both commands get the same options bound to the same variables, so a plan can be turned into
    // the conversion by changing one word.
    for (CLI::App* cmd : {convertCmd, planCmd}) {
        cmd->add_option("--collection", args.collection, collectionHelp)->required();
        cmd->add_option("--output", args.output,
                        "The folder the converted games go into, such as the distribution's roms folder on its card "
                        "or a folder to copy from (it must exist)")
            ->required();
        cmd->add_option("--target", args.target,
                        "The distribution the games are converted for, in any letter case: " + knownTargetNames())
            ->required();
        auto* selectionOpt =
            cmd->add_option("--selection", args.selection,
                            "Convert the games a selection file names, one long name per line in any letter case "
                            "(the window's Save writes such files, a run writes failed-games.txt)");
        auto* gameOpt = cmd->add_option(
            "--game", args.games,
            "Convert this game (may repeat): its long name (\"Hello World (1991)\"), its title alone when no other "
            "game has it (\"hello world\"), its short name as the plan and errors show it (\"hello\") or its title "
            "as the gamelist shows it, in any letter case");
        auto* allOpt = cmd->add_flag("--all", args.all, "Convert every game of the collection");
        cmd->add_flag("--skip-unknown", args.skipUnknown,
                      "Convert the games of the selection file the collection has, skipping the names it lacks")
            ->needs(selectionOpt);
        // excludes works in both directions in CLI11, so these two lines make --selection, --game
        // and --all exclude one another in pairs. That one of them is present is checked after
        // parsing.
        selectionOpt->excludes(gameOpt)->excludes(allOpt);
        gameOpt->excludes(allOpt);
        auto& o = args.options;
        cmd->add_flag("--force", args.force,
                      "Convert again the games an earlier run converted into the output folder (they are removed "
                      "first) instead of skipping them");
        cmd->add_flag("--genre-subfolders", o.genreSubFolders,
                      "Put each game into a folder named after its genre (Puzzle, RPG, ...), so that the "
                      "distribution's menu lists the games by genre");
        cmd->add_flag("--long-folders", o.longGameFolder,
                      "Name each game's folder after its title and year (\"Hello World (1991).pc\") instead of its "
                      "short name (\"hello.pc\"), so that file managers show the titles (Batocera, Retrobat)");
        cmd->add_flag("--dosbox-pure-zip", o.dosboxPureZip,
                      "Pack each game into one zip that the DOSBox Pure emulator starts as it is, instead of a game "
                      "folder for DOSBox (Batocera, Retrobat, Recalbox)");
        cmd->add_flag("--pre-extract", o.preExtractGames,
                      "MiSTer: put each game on the card already unpacked (a small stub zip and its folder in "
                      "games-data), so that TDL starts it without unzipping it first; takes more space");
        cmd->add_flag("--download-on-demand", o.downloadOnDemand,
                      "Fetch the archives of selected games that the collection lacks, from the web mirror and else "
                      "from the collection's torrent (the DOS collection only)");
        // default_str sets only what the help shows; the value itself stays the one
        // ConversionOptions starts with.
        cmd->add_option("--mirror-url", o.gameMirrorUrl,
                        "Base URL of the web mirror that missing game archives are fetched from")
            ->default_str(defaultGameMirrorUrl);
        cmd->add_option("--jobs", o.jobs,
                        "How many games of a DOS or Windows 3.x collection to convert at once; 0, the default, "
                        "means one per processor core (the output is the same whatever the number)")
            ->check(CLI::Range(0, 256));
        cmd->add_flag("--debug", o.debugMode,
                      "Write what helps to find a fault: each launch line as a comment in dosbox.cfg, a pause after "
                      "every mount in dosbox.bat, the kind of each failure and where it arose in error_log.txt; "
                      "MiSTer keeps its games folder");
        cmd->add_flag("--vsync", o.vsync,
                      "Turn on DOSBox's vertical sync in every game (no tearing of scrolling pictures, possibly a "
                      "little more input lag)");
        // IsMember compares exactly here, so "none" or "P2K" is refused.
        cmd->add_option("--mapper", o.mapper,
                        "Write a pad mapping with each game so that a joypad plays it: padto.keys (Batocera, "
                        "Retrobat), p2k (Recalbox), mapper.map (DOSBox's own key mapper file, named in each game's "
                        "dosbox.cfg and written for OpenDingux's buttons); None writes none")
            ->check(CLI::IsMember({"None", "mapper.map", "padto.keys", "p2k"}));
        cmd->add_flag("--map-sticks", o.mapSticks,
                      "With --mapper: let the analog sticks and the d-pad send the game's keys too, not only the "
                      "buttons");
        cmd->add_flag("--keyb2joypad", o.keyb2joypad,
                      "With --mapper: take each game's buttons from the keyboard-to-joypad table of the games "
                      "(keyb2Joypad.csv) instead of the same default keys for every game");
        cmd->add_flag("--expert", o.expertMode,
                      "Write the DOSBox display settings and mount prefix given by the four options below instead "
                      "of the target's own");
        cmd->add_option("--mount-prefix", o.mountPrefix,
                        "With --expert: the folder the device sees the output folder as, written into the games' "
                        "mount lines (the target's own is, for Batocera, /userdata/roms/dos)");
        cmd->add_option("--fullresolution", o.fullresolution,
                        "With --expert: DOSBox's full-screen resolution in every game (desktop, the default, or "
                        "such as 1920x1080)");
        cmd->add_option("--renderer", o.renderer,
                        "With --expert: DOSBox's renderer in every game (auto, the default, or such as opengl)");
        cmd->add_option("--output-mode", o.output,
                        "With --expert: DOSBox's video output in every game (texture, the default, or such as "
                        "opengl, overlay or surface)");
        // Kept so that --verbose can exclude it: both together are a usage error, although setUp
        // would let quiet win.
        auto* quietOpt =
            cmd->add_flag("-q,--quiet", outputChoice.quiet, "Print only warnings, errors and the result lines");
        cmd->add_flag("-v,--verbose", outputChoice.verbose,
                      "Print every line of the log: each game's steps, where the program keeps its files and what "
                      "each game wrote (by default a line per game, the warnings and errors, and the result)")
            ->excludes(quietOpt);
        cmd->add_flag("--json", outputChoice.json,
                      "Print one JSON document on standard output (per game: name, state, sizes, outputs, failure "
                      "reason; the totals); the log goes to standard error");
    }

    std::string verifyOutput, verifyTarget;
    std::optional<std::string> verifyPrefix;
    auto* verifyCmd = app.add_subcommand("verify", "Check that every path a converted output folder launches exists");
    verifyCmd->add_option("--output", verifyOutput, "Output folder of a finished conversion")->required();
    verifyCmd->add_option("--target", verifyTarget,
                          "Target distribution it was converted for (worked out from the folder when left out): " +
                              knownTargetNames());
    verifyCmd->add_option("--mount-prefix", verifyPrefix, "Mount prefix of an expert-mode conversion");
    bool verifyJson = false;
    verifyCmd->add_flag("--json", verifyJson,
                        "Print one JSON document on standard output: the games found and every broken path");

    // Skips the program's name. The min covers an empty list, where begin() + 1 would pass the
    // end: of three arguments two remain, of none none.
    std::vector<std::string> words(arguments.begin() + std::min<size_t>(arguments.size(), 1), arguments.end());
    // Runs before CLI11 sees the words, so a word it objects to gets this message instead of the
    // parser's own.
    if (const auto problem = cli::unknownWordProblem(app, words)) {
        std::cerr << "zubconverter-cli: " << *problem << "\nRun with --help for the commands and options.\n";
        return exitUsage;
    }
    try {
        if (!arguments.empty()) app.name(arguments.front());
        app.parse(std::vector<std::string>(words.rbegin(), words.rend())); // CLI11 takes them last first
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as exceptions too, with code 0 after app.exit has
        // printed their text. CLI11's various error codes all become 2.
        const int code = app.exit(e);
        return code == 0 ? exitOk : exitUsage;
    }

    try {
        if (*detectCmd) return runDetect(collection, collectionJson);
        if (*listCmd) return runList(folders, collection, collectionJson);
        if (*verifyCmd) return runVerify(verifyOutput, verifyTarget, verifyPrefix, verifyJson);
        // Reached by plan and convert alone, as the other three have returned; the parser has
        // ruled out more than one of the choices but not none.
        if (!args.all && args.selection.empty() && args.games.empty()) {
            std::cerr << (*planCmd ? "plan" : "convert") << ": one of --selection, --game or --all is needed\n";
            return exitUsage;
        }
        if (*planCmd) return runPlan(folders, args, outputChoice);
        return runConvert(folders, args, outputChoice);
    } catch (const std::exception& failure) {
        // Any std::exception a command lets through, such as a file system error, ends as one line
        // and exit status 1 rather than a terminated process.
        std::cerr << "zubconverter-cli: " << failure.what() << '\n';
        return exitGamesFailed;
    }
}
