#include "run/converter.h"

#include "collections/collection.h"
#include "metadata/outputnames.h"
#include "finishing/finishing.h"
#include "run/outputcheck.h"
#include "run/verify.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/textfile.h"
#include "base/platform.h"
#include "base/ziparchive.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr const char* outputLockName = ".zubconverter-lock";

Logger& requireLogger(const ConversionRequest& request) {
    if (!request.logger) throw std::invalid_argument("a conversion needs a logger");
    if (request.cacheDir.empty()) throw std::invalid_argument("a conversion needs a cache folder");
    return *request.logger;
}

} // namespace

Converter::Converter(ConversionRequest request)
    : request_(std::move(request)), logger(requireLogger(request_)), scriptDir(request_.scriptDir),
      collectionVersion(request_.collectionVersion), zubCollectionDir(request_.collectionDir),
      outputDir(request_.outputDir), target(request_.target),
      conversionConf(request_.conversionConf), gameIndex(request_.gameIndex),
      metadataHandler(scriptDir, zubCollectionDir, collectionVersion, request_.cache, logger),
      gameJournal_(outputDir, ".zubconverter-game-in-progress"), runJournal_(outputDir, ".zubconverter-run-in-progress"),
      staging_(outputDir) {
    collectionGamesDir = getCollectionGamesDir(zubCollectionDir, collectionVersion);
    collectionGamesConfDir = getCollectionGamesConfDir(zubCollectionDir, collectionVersion);
}

RunResult Converter::convertGames() {
    RunResult result;
    try {
        if (runGames())
            result.outcome = RunResult::Outcome::Stopped;
        else if (!convertedThisRun_.empty() || skippedCount_ > 0)
            logDelivery();
    } catch (const std::exception& failure) {
        result.outcome = RunResult::Outcome::Aborted;
        result.abortReason = failure.what();
    }
    result.failures = errors_;
    result.converted = static_cast<int>(convertedThisRun_.size());
    result.skipped = skippedCount_;
    result.notReached = static_cast<int>(request_.games.size()) - gamesDone_;
    result.games = gameOutcomes();
    return result;
}

std::string_view stateName(GameOutcome::State state) {
    switch (state) {
    case GameOutcome::State::converted: return "converted";
    case GameOutcome::State::skipped: return "skipped";
    case GameOutcome::State::failed: return "failed";
    case GameOutcome::State::notReached: break;
    }
    return "not reached";
}

namespace {

// Each short name of the index with the first of its long names.
std::map<std::string, std::string> firstLongNames(const GameIndex& index) {
    std::map<std::string, std::string> longNames;
    for (const auto& [longName, shortName] : index) longNames.emplace(shortName, longName);
    return longNames;
}

} // namespace

std::vector<GameOutcome> Converter::gameOutcomes() const {
    const std::map<std::string, std::string> longNames = firstLongNames(gameIndex);
    std::vector<GameOutcome> outcomes;
    int position = 0;
    for (const auto& game : request_.games) {
        GameOutcome outcome;
        outcome.shortName = game.value_or(unknownGameName);
        const auto found = game ? longNames.find(*game) : longNames.end();
        outcome.longName = found != longNames.end() ? found->second : outcome.shortName;
        const bool reached = position++ < gamesDone_;
        const auto failed = std::find_if(errors_.begin(), errors_.end(),
                                         [&outcome](const auto& error) { return error.first == outcome.shortName; });
        const auto converted = std::find_if(convertedThisRun_.begin(), convertedThisRun_.end(),
                                            [&outcome](const auto& c) { return c.first == outcome.shortName; });
        if (failed != errors_.end()) {
            outcome.state = GameOutcome::State::failed;
            outcome.reason = failed->second;
        } else if (!reached) {
            outcome.state = GameOutcome::State::notReached;
        } else if (converted != convertedThisRun_.end()) {
            outcome.state = GameOutcome::State::converted;
            for (const fs::path& output : converted->second) {
                std::error_code ec;
                if (fs::exists(fs::symlink_status(output, ec))) outcome.outputs.push_back(output);
            }
        } else if (skippedGames_.contains(outcome.shortName)) {
            outcome.state = GameOutcome::State::skipped;
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

bool Converter::runGames() {
    const auto& games = request_.games;
    if (games.empty()) return false;
    if (const auto problem = outputFolderProblem(zubCollectionDir, outputDir)) throw ConversionError(*problem);
    // One run at a time per output folder: another run's recovery would remove the game this one
    // is writing, and its clean-up the folders this one is filling.
    const FolderLock lock(outputDir, outputLockName);
    if (lock.state() == FolderLock::State::busy)
        throw ConversionError("Another conversion is writing into the output folder " + outputDir.string() +
                              " (it holds " + lock.file().filename().string() +
                              "); wait until it has finished, or choose another output folder");
    if (lock.state() == FolderLock::State::unsupported)
        logger.warn("The output folder " + outputDir.string() +
                    " cannot be locked (its file system has no locks): do not start another conversion into it "
                    "until this one has finished");

    // A killed run's incomplete game, then the folders of an incomplete run, go first: the next
    // steps must be able to trust the output folder.
    staging_.recover(logger);
    gameJournal_.recover(logger);
    runJournal_.recover(logger);
    if (const auto problem = earlierRunProblem(outputDir, target)) throw ConversionError(*problem);
    presentAtStart_.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(outputDir))
        presentAtStart_.insert(entry.path().filename().string());

    if (const auto outputs = runOutputs(); !outputs.empty() || cleansUpAtEnd())
        runJournal_.begin("the run into " + outputDir.string(), outputs);
    logger.log("Loading metadatas...");
    metadataHandler.parseXmlMetadata();
    distinguishSameOutputNames(metadataHandler.metadatas);
    warnOfForeignOutput();
    metadataHandler.copyPictures = writesGamelist();
    const fs::path listDir = gamelistDir();
    for (const char* folder : {"downloaded_images", "manuals"}) {
        if (!writesGamelist() && folder == std::string_view("downloaded_images")) continue;
        if (!fs::exists(listDir / folder)) fs::create_directories(listDir / folder);
    }
    loadTables();
    logger.log("");
    Gamelist gamelist;
    if (writesGamelist())
        MetadataHandler::initXml(listDir, gamelist);
    else
        MetadataHandler::newGamelist(gamelist);

    const int total = static_cast<int>(games.size());
    std::vector<GameWork> work;
    if (request_.progress) work = plannedWork();
    if (work.size() != games.size()) work.assign(games.size(), GameWork{});
    std::map<std::string, std::string> longNames;
    if (request_.progress) longNames = firstLongNames(gameIndex);
    progress_ = RunProgress{};
    progress_.total = total;
    for (const GameWork& game : work) progress_.bytesTotal += game.bytes;
    doneBeforeGame_ = 0;

    int counter = 1;
    bool stopped = false;
    for (const auto& game : games) {
        const std::string name = game.value_or(unknownGameName);
        gameWork_ = work[static_cast<size_t>(counter - 1)];
        movedInGame_ = 0;
        progress_.counter = counter;
        progress_.game = name;
        const auto found = game ? longNames.find(*game) : longNames.end();
        progress_.longName = found != longNames.end() ? found->second : std::string();
        progress_.step = RunStep::starting;
        if (!reportProgress()) stopped = true;
        if (!stopped) {
            during_.clear();
            skipped_ = false;
            gameStop_ = {};
            if (request_.progress)
                gameStop_ = [this](const StepWork& done) {
                    movedInGame_ += done.bytes;
                    progress_.step = done.kind == StepWork::Kind::zipping ? RunStep::zipping : RunStep::unpacking;
                    return !reportProgress();
                };
            stopped = !convertOneGame(game, name, gamelist, total, counter);
            if (staging_.due()) placeWaitingGames(false);
        }
        if (stopped) {
            logger.log(formatText("Conversion stopped after %i of %i games", counter - 1, total), LogLevel::Warning);
            break;
        }
        // Skipped, failed or converted, the game's whole share is done.
        doneBeforeGame_ += gameWork_.bytes;
        gameWork_ = {};
        movedInGame_ = 0;
        ++gamesDone_;
        ++counter;
    }
    gameStop_ = {};
    placeWaitingGames(true);
    if (!stopped) {
        progress_.counter = total;
        progress_.game.clear();
        progress_.longName.clear();
        progress_.step = RunStep::finishing;
        reportProgress(); // nothing is left to stop
    }
    const int notReached = total - (counter - 1);
    if (writesGamelist()) MetadataHandler::writeXml(listDir, gamelist);
    postConversionPhase();
    logger.log("\n<--------- Finished Process --------->\n");
    const std::optional<LaunchCheck> check = logLaunchCheck(request_, logger);
    if (check) failGamesWithBrokenPaths(*check);
    reportErrors();
    logSummary(check, notReached);
    runJournal_.end();
    return stopped;
}

bool Converter::convertOneGame(const std::optional<std::string>& game, const std::string& name, Gamelist& gamelist,
                               int total, int counter) {
    try {
        metadataHandler.beginGame();
        convertGame(game, gamelist, total, counter);
        std::vector<fs::path> outputs;
        if (stagedRoot_) {
            during_ = "putting the game in place";
            staging_.complete(*stagedRoot_);
            waitingGames_.push_back(name);
            for (const fs::path& path : stagedJournal_->paths()) outputs.push_back(staging_.placedPath(*stagedRoot_, path));
            stagedRoot_.reset();
            stagedJournal_.reset();
        } else if (gameJournal_.active()) {
            outputs = gameJournal_.paths();
        }
        if (skipped_) {
            ++skippedCount_;
            skippedGames_.insert(name);
        } else {
            convertedThisRun_.emplace_back(name, std::move(outputs));
            std::string written;
            for (const fs::path& path : convertedThisRun_.back().second)
                written += (written.empty() ? "" : ", ") + path.lexically_relative(outputDir).string();
            if (!written.empty()) logger.detail("  wrote " + written);
        }
    } catch (const ConversionStopped& stop) {
        // Given up, not failed: what the game had begun goes, as if it had never started.
        logger.log("  The run was " + std::string(stop.what()), LogLevel::Warning);
        removeIncompleteGame();
        metadataHandler.takeBackGame(gamelist);
        gameJournal_.end();
        return false;
    } catch (const std::exception& failure) {
        const bool debug = conversionConf.useDebugMode;
        logger.log("  Error while converting game " + name + ": " +
                       (debug ? failureKind(failure) + ": " : std::string()) + failure.what() + "\n\n",
                   LogLevel::Error);
        recordError(name, failureReport(failure, during_, debug));
        removeIncompleteGame();
        metadataHandler.takeBackGame(gamelist);
    }
    gameJournal_.end();
    return true;
}

bool Converter::reportProgress() {
    if (!request_.progress) return true;
    std::uint64_t inGame = 0;
    if (gameWork_.stepBytes > 0) {
        const long double share = static_cast<long double>(movedInGame_) * static_cast<long double>(gameWork_.bytes) /
                                  static_cast<long double>(gameWork_.stepBytes);
        inGame = share >= static_cast<long double>(gameWork_.bytes) ? gameWork_.bytes
                                                                     : static_cast<std::uint64_t>(share);
    }
    progress_.bytesDone = std::max(progress_.bytesDone, doneBeforeGame_ + inGame);
    return request_.progress(progress_);
}

void Converter::reportStep(const char* step) {
    if (!request_.progress) return;
    progress_.step = step;
    if (!reportProgress()) throw ConversionStopped(std::string("stopped as the game came to its ") + step + " step");
}

void Converter::noteAlreadyConverted() {
    logger.log("  already converted in output folder (--force converts it again)");
    skipped_ = true;
}

bool Converter::removeEarlierConversion(const std::string& game, const std::vector<fs::path>& outputs) {
    if (!request_.reconvert) return false;
    std::vector<fs::path> earlier;
    for (const fs::path& path : outputs)
        if (fs::exists(fs::symlink_status(path)) && std::find(earlier.begin(), earlier.end(), path) == earlier.end())
            earlier.push_back(path);
    gameJournal_.beginRemoving("removing the earlier conversion of " + game, earlier);
    removeInside(outputDir, earlier, logger);
    gameJournal_.end();
    logger.log("  converted by an earlier run: removed to convert it again");
    return true;
}

std::optional<std::string> Converter::gameWhoseOutputHolds(const std::string& relative) const {
    if (relative.empty()) return std::nullopt;
    const fs::path path = (outputDir / relative).lexically_normal();
    for (const auto& [game, outputs] : convertedThisRun_)
        for (const fs::path& output : outputs)
            if (isSameOrInside(path, output.lexically_normal())) return game;
    // MiSTer games reach the index under their 8.3 names, which "name_mapping.txt" maps back to the
    // names the games were given.
    if (relative.starts_with("TDL_VHD/files/")) {
        const std::string dosName = relative.substr(std::string("TDL_VHD/files/").size());
        std::ifstream in(outputDir / "name_mapping.txt", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t separator = line.find(" ;");
            if (separator == std::string::npos || line.substr(0, separator) != dosName) continue;
            const auto found = misterNames_.find(line.substr(separator + 2));
            if (found == misterNames_.end()) return std::nullopt;
            for (const auto& converted : convertedThisRun_)
                if (converted.first == found->second) return found->second;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void Converter::failGamesWithBrokenPaths(const LaunchCheck& check) {
    std::vector<std::pair<std::string, std::string>> reports; // game, its broken references
    for (const BrokenReference& broken : check.broken) {
        const auto game = gameWhoseOutputHolds(broken.unit);
        if (!game) continue;
        auto found = std::find_if(reports.begin(), reports.end(), [&game](const auto& r) { return r.first == *game; });
        if (found == reports.end()) found = reports.insert(reports.end(), {*game, std::string()});
        found->second += "  " + broken.from + ": " + broken.reference + ": " + broken.reason + "\n";
    }
    for (const auto& [game, lines] : reports) {
        logger.log("  Error: game " + game + " was converted, but its launch files name paths that are missing; " +
                       "its files are kept so they can be mended by hand",
                   LogLevel::Error);
        recordError(game, "the converted game's launch files name paths that are missing:\n" + lines);
        std::erase_if(convertedThisRun_, [&game](const auto& converted) { return converted.first == game; });
    }
}

void Converter::logSummary(const std::optional<LaunchCheck>& check, int notReached) const {
    std::string line = "Result: " + std::to_string(convertedThisRun_.size()) + " game" +
                       (convertedThisRun_.size() == 1 ? "" : "s") + " converted, " + std::to_string(skippedCount_) +
                       " skipped as already converted, " + std::to_string(errors_.size()) + " failed";
    if (!errors_.empty()) {
        std::string names;
        for (size_t i = 0; i < errors_.size() && i < 10; ++i) names += (i == 0 ? "" : ", ") + errors_[i].first;
        if (errors_.size() > 10) names += " and " + std::to_string(errors_.size() - 10) + " more";
        line += " (" + names + "; see " + (outputDir / "error_log.txt").string() + ")";
    }
    if (notReached > 0) line += ", " + std::to_string(notReached) + " not reached as the run was stopped";
    line += ". Output folder: " + outputDir.string();
    if (const auto file = logger.runLog()) line += ". Whole log: " + file->string();
    if (check && !check->listedWithoutImages.empty()) {
        std::string names;
        for (const std::string& listed : check->listedWithoutImages) names += (names.empty() ? "" : ", ") + listed;
        logger.warn("Listed without images, so they cannot start: " + names);
    }
    logger.summary(line, errors_.empty() ? LogLevel::Info : LogLevel::Error);
}

void Converter::warnOfForeignOutput() const {
    const auto titles = [this]() -> std::optional<std::vector<std::string>> {
        std::vector<std::string> names;
        names.reserve(metadataHandler.metadatas.size());
        for (const auto& [key, record] : metadataHandler.metadatas) names.push_back(record.name);
        return names;
    };
    const std::optional<fs::path> listDir = runGamelistDir(outputDir, target, collectionVersion);
    for (const std::string& warning :
         foreignOutputWarnings(outputDir, listDir, target, collectionVersion, gameIndex, titles))
        logger.warn(warning);
}

void Converter::logDelivery() const {
    for (const std::string& line : deliveryLines(target, collectionVersion, outputDir, conversionConf)) logger.log(line);
}

void Converter::noteRunFolder(const fs::path& folder) {
    if (runJournal_.active()) runJournal_.add(folder);
}

void Converter::removeFoldersMadeByThisRun(const std::vector<std::string>& kept) {
    std::vector<fs::path> made;
    std::vector<std::string> leftInPlace;
    for (const fs::directory_entry& entry : fs::directory_iterator(outputDir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        if (presentAtStart(name))
            leftInPlace.push_back(name);
        else
            made.push_back(entry.path());
    }
    for (const fs::path& folder : made) fs::remove_all(folder);
    if (leftInPlace.empty()) return;
    std::sort(leftInPlace.begin(), leftInPlace.end());
    std::string names;
    for (const std::string& name : leftInPlace) names += (names.empty() ? "" : ", ") + name;
    logger.log("  Left in place, as this run did not make them: " + names);
}

bool Converter::isOwnOutputName(std::string_view name) {
    static constexpr std::string_view own[] = {"gamelist.xml",     "gamelist.xml.partial",
                                               "downloaded_images", "manuals",
                                               "error_log.txt",     failedGamesFileName,
                                               "name_mapping.txt",  "instructions for emuelec.txt"};
    for (const std::string_view ownName : own)
        if (equalsIgnoreCase(name, ownName)) return true;
    return toLowerText(name).starts_with(".zubconverter-");
}

std::string Converter::genreOf(const std::string& key) const {
    const auto record = metadataHandler.metadatas.find(key);
    return MetadataHandler::buildGenre(record != metadataHandler.metadatas.end() ? &record->second : nullptr,
                                       metadataHandler.fixGenres);
}

std::string Converter::startGame(const std::optional<std::string>& game, const std::string& metadataKey, int total,
                                 int counter) {
    const std::string genre = genreOf(game ? metadataKey : std::string());
    logger.log(formatText(">>> %i/%i >>> %s: starting conversion", counter, total,
                          game.value_or(unknownGameName).c_str()));
    if (!game) throw ConversionError("the game is not in the collection's game index; its conversion cannot start");
    return genre;
}

fs::path Converter::getLocalParentOutputDir(const std::string& genre) const {
    return request_.useGenreSubFolders ? outputDir / genre : outputDir;
}

void Converter::recordError(const std::string& game, const std::string& report) {
    for (auto& [name, text] : errors_) {
        if (name == game) {
            text = report;
            return;
        }
    }
    errors_.emplace_back(game, report);
}

fs::path Converter::stageGame() {
    stagedRoot_ = staging_.open();
    stagedJournal_.emplace(*stagedRoot_, std::string(), Journal::Keeping::memory);
    stagedJournal_->begin("the game", {});
    return *stagedRoot_;
}

void Converter::placeWaitingGames(bool all) {
    try {
        if (all)
            staging_.finish();
        else
            staging_.place();
    } catch (const std::exception& failure) {
        // The next run removes what the batch had begun to place: none of these games is converted.
        for (const std::vector<std::string>* games : {&sealedGames_, &waitingGames_})
            for (const std::string& game : *games) {
                recordError(game, std::string("the converted game could not be put in place: ") + failure.what());
                std::erase_if(convertedThisRun_, [&game](const auto& converted) { return converted.first == game; });
            }
        sealedGames_.clear();
        waitingGames_.clear();
        throw;
    }
    sealedGames_ = all ? std::vector<std::string>{} : std::move(waitingGames_);
    waitingGames_.clear();
}

// A failed game must not look converted to the next run.
void Converter::removeIncompleteGame() {
    if (stagedRoot_) {
        // Named by where they would have been placed, as the game knew them.
        std::vector<fs::path> listed, removed;
        for (const fs::path& path : stagedJournal_->paths()) {
            listed.push_back(staging_.placedPath(*stagedRoot_, path));
            if (fs::exists(fs::symlink_status(path))) removed.push_back(listed.back());
        }
        staging_.discard(*stagedRoot_);
        stagedRoot_.reset();
        stagedJournal_.reset();
        warnRemovedIncomplete(listed, removed);
        return;
    }
    if (!gameJournal_.active()) return;
    warnRemovedIncomplete(gameJournal_.paths(), removeInside(outputDir, gameJournal_.paths(), logger));
}

void Converter::warnRemovedIncomplete(const std::vector<fs::path>& listed, const std::vector<fs::path>& removed) const {
    for (const fs::path& path : removed)
        logger.warn("  removed the incomplete " + std::string(path == listed.front() ? "game folder " : "") +
                    path.string());
}

void Converter::reportErrors() {
    const fs::path errorLog = outputDir / "error_log.txt";
    const fs::path failedList = outputDir / failedGamesFileName;
    if (errors_.empty()) {
        if (fs::exists(errorLog)) fs::remove(errorLog);
        if (fs::is_regular_file(fs::symlink_status(failedList))) fs::remove(failedList);
        return;
    }
    logger.log("\n<--------- Errors rundown --------->", LogLevel::Error);
    logger.log(formatText("%i errors were found during process", static_cast<int>(errors_.size())), LogLevel::Error);
    logger.log("See error log in your outputDir for more info\n", LogLevel::Error);
    std::ofstream out(errorLog, std::ios::trunc);
    for (const auto& [game, report] : errors_) out << "Found error when processing " << game << " :\n" << report << '\n';
    out.close();
    if (!out) throw ConversionError("cannot write " + errorLog.string());

    // The failed games by their long names, as a selection file: handing it to the next run
    // converts them again.
    std::map<std::string, std::vector<std::string>> longNames; // short name to its long names
    for (const auto& [longName, shortName] : gameIndex) longNames[shortName].push_back(longName);
    std::vector<std::string> failed;
    for (const auto& [game, report] : errors_)
        if (const auto found = longNames.find(game); found != longNames.end())
            failed.insert(failed.end(), found->second.begin(), found->second.end());
    std::sort(failed.begin(), failed.end());
    failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    if (failed.empty()) { // games outside the index only
        if (fs::is_regular_file(fs::symlink_status(failedList))) fs::remove(failedList);
        return;
    }
    std::string text;
    for (const std::string& name : failed) text += name + "\n";
    writeFileWhole(failedList, text, "the list of failed games");
    logger.summary("The failed games are listed in " + failedList.string() + ": give it to --selection (or Load it " +
                   "in the window) to convert them again");
}

} // namespace zub
