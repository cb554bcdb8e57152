/*
 * Runs a conversion from the request to a RunResult: it locks the output folder, clears what a
 * cut-off run left, takes the games through in request order and closes with the gamelist, the
 * launch check, the error files and the summary. A GameTask carries a game through launchGame,
 * where its first part runs on the run's own thread and the rest may run on another, and then
 * through finishGame or giveUpGame. Those two run on the run's thread, so the lists of converted,
 * skipped and failed games need no lock, while progress is shared with the helper threads under
 * progressMutex_. Staged games wait in the staging area and reach the output folder in batches,
 * and journals record what to remove if a game or the run does not reach its end. The closing
 * steps depend on their order, since each reads the lists that the one before may have changed.
 */
#include "run/converter.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "metadata/outputnames.h"
#include "finishing/finishing.h"
#include "run/outputcheck.h"
#include "run/verify.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/teststop.h"
#include "base/textfile.h"
#include "base/platform.h"
#include "base/ziparchive.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub {

namespace {

// The name begins with ".zubconverter-", the prefix by which isOwnOutputName tells the run's own
// files from those of others.
constexpr const char* outputLockName = ".zubconverter-lock";

// Called from the constructor's initialiser list, so a request without a logger or cache folder is
// refused before the constructor's body runs.
Logger& requireLogger(const ConversionRequest& request) {
    if (!request.logger) throw std::invalid_argument("a conversion needs a logger");
    if (request.cacheDir.empty()) throw std::invalid_argument("a conversion needs a cache folder");
    return *request.logger;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// The metadata handler, both journals and the staging area are built from logger, scriptDir,
// zubCollectionDir, collectionVersion and outputDir, so those must stay declared before them.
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

// Turns a failure of the run into a result instead of letting it out: runGames answers true for a
// stopped run and throws for an aborted one. The delivery notes are logged only when the run went
// through its games and at least one was converted or skipped.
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
    // Filled in after the try block, so a stopped or aborted run also reports what it had
    // achieved. With 10 games requested and 4 taken to their end, notReached is 6.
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
    // Leaves the switch for the return below it, which also answers for a value outside the enum.
    case GameOutcome::State::notReached: break;
    }
    return "not reached";
}

namespace {

// Each short name of the index with the first of its long names.
std::map<std::string, std::string> firstLongNames(const GameIndex& index) {
    std::map<std::string, std::string> longNames;
    // emplace does not replace an existing key, so when several long names lead to one short name,
    // the first in the index's own order stays.
    for (const auto& [longName, shortName] : index) longNames.emplace(shortName, longName);
    return longNames;
}

} // namespace

// Builds one outcome per entry of the request, in its order, by looking the short name up in the
// run's lists. Entries with the same name, such as several games unknown to the index, therefore
// share one outcome.
std::vector<GameOutcome> Converter::gameOutcomes() const {
    const std::map<std::string, std::string> longNames = firstLongNames(gameIndex);
    std::vector<GameOutcome> outcomes;
    int position = 0;
    for (const auto& game : request_.games) {
        GameOutcome outcome;
        outcome.shortName = game.value_or(unknownGameName);
        const auto found = game ? longNames.find(*game) : longNames.end();
        outcome.longName = found != longNames.end() ? found->second : outcome.shortName;
        // Games are finished in request order, so the first gamesDone_ entries are the ones
        // reached: with gamesDone_ at 3, positions 0, 1 and 2.
        const bool reached = position++ < gamesDone_;
        const auto failed = std::find_if(errors_.begin(), errors_.end(),
                                         [&outcome](const auto& error) { return error.first == outcome.shortName; });
        const auto converted = std::find_if(convertedThisRun_.begin(), convertedThisRun_.end(),
                                            [&outcome](const auto& c) { return c.first == outcome.shortName; });
        // Failure is tested first, so it wins over the other states. An entry counted as reached
        // can still have failed later, when its batch could not be put in place or the launch
        // check found broken paths.
        if (failed != errors_.end()) {
            outcome.state = GameOutcome::State::failed;
            outcome.reason = failed->second;
        } else if (!reached) {
            outcome.state = GameOutcome::State::notReached;
        } else if (converted != convertedThisRun_.end()) {
            outcome.state = GameOutcome::State::converted;
            for (const fs::path& output : converted->second) {
                // Looks at the link itself, so a link whose target is missing still counts as an
                // output. A path that is gone by now, or that cannot be examined, is left out.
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

// Answers true when the run was stopped before its last game. An empty request returns before the
// folder is checked or locked.
bool Converter::runGames() {
    const auto& games = request_.games;
    if (games.empty()) return false;
    if (const auto problem = outputFolderProblem(zubCollectionDir, outputDir)) throw ConversionError(*problem);
    // One run at a time per output folder: another run's recovery would remove the game this one
    // is writing, and its clean-up the folders this one is filling.
    const FolderLock lock(outputDir, outputLockName);
    if (lock.state() == FolderLock::State::busy)
        throw ConversionError("Another conversion is writing into the output folder " + utf8Of(outputDir) +
                              " (it holds " + utf8Of(lock.file().filename()) +
                              "); wait until it has finished, or choose another output folder");
    if (lock.state() == FolderLock::State::unsupported)
        logger.warn("The output folder " + utf8Of(outputDir) +
                    " cannot be locked (its file system has no locks): do not start another conversion into it "
                    "until this one has finished");

    try {
        // The lock is declared outside this try block, so it is still held during the clean-up in
        // the handler. By then the locals of runLockedGames are gone too, and its Drain has waited
        // for the helper threads, so no game is still writing while the run's folders are removed.
        return runLockedGames();
    } catch (const std::exception& failure) {
        logger.summary(std::string("The run ended on a failure before its end: ") + failure.what(), LogLevel::Error);
        // What the run made only for its end is of no use without it, and the record of it must not
        // outlive the run: later, the user may put things of their own under those names.
        if (runJournal_.active()) {
            try {
                runJournal_.recover(logger, Journal::Whose::thisRun);
            } catch (const std::exception& cleanUp) {
                // A failing clean-up is only warned of, so that the rethrow below still carries
                // the failure that ended the run.
                logger.warn(std::string("  ") + cleanUp.what());
            }
        }
        throw;
    }
}

// The body of a run, with the output folder locked. It prepares the folder and the metadata, moves
// the games through the queue, then does the closing steps. Answers true when the run was stopped.
bool Converter::runLockedGames() {
    const auto& games = request_.games;
    // A killed run's incomplete game, then the folders of an incomplete run, go first: the next
    // steps must be able to trust the output folder.
    staging_.recover(logger);
    gameJournal_.recover(logger);
    runJournal_.recover(logger);
    if (const auto problem = earlierRunProblem(outputDir, target)) throw ConversionError(*problem);
    // Taken after the recoveries, so that leftovers they removed are not listed, and before this
    // run makes its own folders. removeFoldersMadeByThisRun relies on this list to decide what it
    // may delete.
    presentAtStart_.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(outputDir))
        presentAtStart_.insert(utf8Of(entry.path().filename()));

    // Such a run lists each path it makes at the top of the output folder, and each entry it puts
    // into its run folders, as it makes them: the list never names what the run did not make.
    runFolderNames_.clear();
    for (const fs::path& folder : runOutputs()) runFolderNames_.insert(utf8Of(folder.filename()));
    if (!runFolderNames_.empty() || cleansUpAtEnd()) {
        // The journal starts with an empty list, which noteMaking and notePlacing extend as the
        // run goes on. For other runs it stays inactive, and both methods then do nothing.
        runJournal_.begin("the run into " + utf8Of(outputDir), {});
        staging_.onPlacing([this](const std::vector<StagingArea::Creation>& created) { notePlacing(created); });
    }
    logger.log("Loading metadatas...");
    metadataHandler.parseXmlMetadata();
    distinguishSameOutputNames(metadataHandler.metadatas);
    // Has to come after the metadata is parsed, because the titles it hands on are read from
    // there.
    warnOfForeignOutput();
    metadataHandler.copyPictures = writesGamelist();
    const fs::path listDir = gamelistDir();
    for (const char* folder : {"downloaded_images", "manuals"}) {
        // The picture folder is made only for a target with a gamelist; the manuals folder is made
        // for all targets.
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
    // Without a progress callback, or if the plan does not have one entry per game, all shares
    // become zero. This keeps work[next] below within range.
    if (work.size() != games.size()) work.assign(games.size(), GameWork{});
    std::map<std::string, std::string> longNames;
    if (request_.progress) longNames = firstLongNames(gameIndex);
    {
        std::lock_guard lock(progressMutex_);
        progress_ = RunProgress{};
        progress_.total = total;
        for (const GameWork& game : work) progress_.bytesTotal += game.bytes;
        doneBeforeGame_ = 0;
    }
    stopping_ = false;

    // With more than one job, a game's rest runs on a thread of its own while the next games start;
    // games are still taken to their end one at a time, in order. With one, each game is taken to
    // its end before the next starts.
    // At most `jobs` games are on their way: the oldest, and those working beside it.
    const size_t jobs = convertsSideBySide() ? static_cast<size_t>(std::max(1, request_.jobs)) : 1;
    std::deque<std::unique_ptr<GameTask>> onTheirWay;
    // However the run ends, no game goes on once it is over.
    struct Drain {
        Converter& run;
        std::deque<std::unique_ptr<GameTask>>& tasks;
        // Runs before onTheirWay is destroyed, as locals go in reverse order of declaration. The
        // helper threads hold references to the tasks in that queue, so they must have ended
        // before the tasks are freed, also when an exception leaves the loop.
        ~Drain() {
            run.stopping_ = true;
            for (const auto& task : tasks)
                if (task->restDone.valid()) task->restDone.wait();
            std::lock_guard lock(run.progressMutex_);
            run.inProgress_.clear();
        }
    } drain{*this, onTheirWay};
    size_t next = 0;
    bool stopped = false;
    // Each pass either starts one game or finishes the oldest. With two jobs and games A, B and C:
    // A starts, B starts, the queue is full, so A is waited for and finished, and only then does C
    // start, even if B was ready earlier. Gamelist and log keep the request's order this way.
    while (!stopped) {
        if (next < games.size() && onTheirWay.size() < jobs && !stopping_) {
            // A game that starts behind another is told so here. Its log lines are released once
            // it has become the oldest, which keeps the lines of side-by-side games from mixing.
            auto task = std::make_unique<GameTask>(logger, !onTheirWay.empty());
            task->position = static_cast<int>(next) + 1;
            task->game = games[next];
            task->name = task->game.value_or(unknownGameName);
            const auto found = task->game ? longNames.find(*task->game) : longNames.end();
            task->longName = found != longNames.end() ? found->second : std::string();
            task->work = work[next];
            ++next;
            {
                std::lock_guard lock(progressMutex_);
                // The pointer stays good when the task moves into the queue, because the
                // unique_ptr moves and not the task. It must leave this list before the task is
                // destroyed, as reportProgress reads through it.
                inProgress_.push_back(task.get());
            }
            if (!reportProgress(*task, RunStep::starting)) {
                std::lock_guard lock(progressMutex_);
                std::erase(inProgress_, task.get());
                // The refusal has set stopping_, so no further game starts, and the following
                // passes take the games already on their way to their end. This game is in neither
                // the queue nor gamesDone_, and so counts as not reached.
                continue; // not reached
            }
            passTestStopPoint(RunStep::starting);
            launchGame(*task, gamelist, total, jobs > 1);
            onTheirWay.push_back(std::move(task));
            continue;
        }
        if (onTheirWay.empty()) break;
        GameTask& task = *onTheirWay.front();
        // The future is valid only when the rest was sent to a thread of its own; otherwise the
        // game is already through.
        if (task.restDone.valid()) task.restDone.wait();
        stopped = !finishGame(task, gamelist);
        onTheirWay.pop_front();
        if (!onTheirWay.empty()) onTheirWay.front()->lines.release();
        // Batches are placed between two games, on this thread, once the staging area says one is
        // due.
        if (!stopped && staging_.due()) placeWaitingGames(false);
    }
    // Games started after the one the run stopped in, or while it was stopping, are given up.
    while (!onTheirWay.empty()) {
        GameTask& task = *onTheirWay.front();
        if (task.restDone.valid()) task.restDone.wait();
        // Lets the game's own lines out before the warning that it was given up.
        task.lines.release();
        giveUpGame(task, gamelist, "stopped before the game was complete");
        onTheirWay.pop_front();
    }
    // Covers a stop between games too, where no game had to be given up. If the callback refuses
    // the "starting" report of game 4 of 5, finishGame answers true for the first three, but
    // gamesDone_ is 3, below 5.
    stopped = stopped || gamesDone_ < total;
    if (stopped)
        logger.log(formatText("Conversion stopped after %i of %i games", gamesDone_, total), LogLevel::Warning);
    // Done after a stop as well, since the games finished before it are kept. A failure here
    // throws, and the closing steps below are not run.
    placeWaitingGames(true);
    if (!stopped && request_.progress) {
        std::lock_guard lock(progressMutex_);
        progress_.counter = total;
        progress_.game.clear();
        progress_.longName.clear();
        progress_.step = RunStep::finishing;
        progress_.bytesDone = std::max(progress_.bytesDone, doneBeforeGame_);
        request_.progress(progress_); // nothing is left to stop
    }
    const int notReached = total - gamesDone_;
    if (writesGamelist()) MetadataHandler::writeXml(listDir, gamelist);
    postConversionPhase();
    logger.log("\n<--------- Finished Process --------->\n");
    // Maps paths to positions in convertedThisRun_, so that list must keep its order and length
    // for as long as the map is used for lookups.
    const std::map<std::string, size_t> written = writtenByThisRun();
    const std::optional<LaunchCheck> check = checkLaunchPathsAtEnd(written);
    if (check) failGamesWithBrokenPaths(*check, written);
    // The error files and the summary come after the launch check, because the check can still
    // turn converted games into failed ones.
    reportErrors();
    logSummary(check, notReached);
    // Ended last: if one of the steps above throws, the journal is still active and runGames uses
    // it to remove what the run made for its end.
    runJournal_.end();
    return stopped;
}

namespace {

// Runs the rest of a game, keeping its failure in the task; what the rest holds goes with it.
void runRest(GameTask& task) {
    try {
        task.rest();
    } catch (...) {
        // Kept in the task because the loop merely waits on the future and does not ask it for a
        // result; an exception left in there would go unnoticed. finishGame rethrows it on the
        // run's thread.
        task.failure = std::current_exception();
    }
    task.rest = nullptr;
}

} // namespace

// Calls convertGame on the run's thread, between beginGame and endGame, so that the gamelist
// changes of this one game are collected and can be taken back. What convertGame leaves in
// task.rest runs at once, or on a helper thread when `aside` is set. Failures are stored in the
// task for finishGame and not thrown from here.
void Converter::launchGame(GameTask& task, Gamelist& gamelist, int total, bool aside) {
    // Asked during unpacking and zipping; true means stop, the reverse of what reportProgress
    // answers. Without a callback there is nothing to report, and only the stop flag counts.
    task.stop = [this, &task](const StepWork& done) {
        if (!request_.progress) return stopping_.load();
        return !reportProgress(task, done.kind == StepWork::Kind::zipping ? RunStep::zipping : RunStep::unpacking,
                               done.bytes);
    };
    {
        const HeldLines::Scope held(task.lines);
        metadataHandler.beginGame();
        try {
            convertGame(task, gamelist, total);
        } catch (...) {
            task.failure = std::current_exception();
            task.rest = nullptr;
        }
        task.gamelistChanges = metadataHandler.endGame();
        // The game was done entirely in convertGame, or it failed there. restDone stays invalid,
        // so the loop does not wait for it.
        if (!task.rest) return;
        if (!aside) return runRest(task);
    }
    // The scope above has closed by now, so this thread no longer collects lines for the task; the
    // helper thread opens a scope of its own. The async policy makes the rest start on another
    // thread instead of waiting until someone asks for the result.
    task.restDone = std::async(std::launch::async, [&task] {
        const HeldLines::Scope held(task.lines);
        runRest(task);
    });
}

// Settles a game whose work has ended: its failure is rethrown here, and otherwise it is counted
// as skipped or converted. A failed game is recorded and the run goes on; false is returned only
// when the game was given up because of a stop.
bool Converter::finishGame(GameTask& task, Gamelist& gamelist) {
    try {
        if (task.failure) std::rethrow_exception(task.failure);
        std::vector<fs::path> outputs;
        if (task.stagedRoot) {
            // Names the phase for the error report, should the staging area throw.
            task.during = "putting the game in place";
            staging_.complete(*task.stagedRoot);
            waitingGames_.push_back(task.name);
            // The game wrote under its staging folder, so its paths are translated to where they
            // will end up. They have to be read before the journal is reset below.
            for (const fs::path& path : task.stagedJournal->paths())
                outputs.push_back(staging_.placedPath(*task.stagedRoot, path));
            task.stagedRoot.reset();
            task.stagedJournal.reset();
        } else if (gameJournal_.active()) {
            // A game that was not staged wrote straight into the output folder, so its journal
            // already holds the final paths.
            outputs = gameJournal_.paths();
        }
        if (task.skipped) {
            ++skippedCount_;
            skippedGames_.insert(task.name);
        } else {
            convertedThisRun_.emplace_back(task.name, std::move(outputs));
            std::string written;
            for (const fs::path& path : convertedThisRun_.back().second)
                written += (written.empty() ? "" : ", ") + utf8Of(path.lexically_relative(outputDir));
            if (!written.empty()) logger.detail("  wrote " + written);
        }
    } catch (const ConversionStopped& stop) {
        // Handled ahead of the general case, so that a stop is not recorded as an error of the
        // game.
        giveUpGame(task, gamelist, stop.what());
        return false;
    } catch (const std::exception& failure) {
        const bool debug = conversionConf.useDebugMode;
        logger.log("  Error while converting game " + task.name + ": " +
                       (debug ? failureKind(failure) + ": " : std::string()) + failure.what() + "\n\n",
                   LogLevel::Error);
        recordError(task.name, failureReport(failure, task.during, debug));
        // Must come before gameJournal_.end() below, because the removal takes the paths to delete
        // from that journal.
        removeIncompleteGame(task);
        metadataHandler.takeBackGame(gamelist, std::move(task.gamelistChanges));
    }
    gameJournal_.end();
    // Skipped, failed or converted, the game's whole share is done.
    std::lock_guard lock(progressMutex_);
    // Dropping the game from the list and adding its full share happen under one lock, so no
    // report sees it twice or not at all. A game with a share of 100 that had moved up to 70 now
    // counts for 100.
    std::erase(inProgress_, &task);
    doneBeforeGame_ += task.work.bytes;
    ++gamesDone_;
    return true;
}

// Undoes a game as finishGame does for a failed one, but adds it neither to the errors nor to
// gamesDone_, so it ends up as not reached. `why` completes the sentence "The run was ...".
void Converter::giveUpGame(GameTask& task, Gamelist& gamelist, const std::string& why) {
    logger.log("  The run was " + why, LogLevel::Warning);
    removeIncompleteGame(task);
    metadataHandler.takeBackGame(gamelist, std::move(task.gamelistChanges));
    gameJournal_.end();
    std::lock_guard lock(progressMutex_);
    std::erase(inProgress_, &task);
}

// Adds the bytes moved and tells the callback; false means the run is to stop. Once given, that
// answer holds for all later calls, as stopping_ stays set until the next run. The mutex is held
// during the callback, which keeps two threads from reporting at once.
bool Converter::reportProgress(GameTask& task, const char* step, std::uint64_t moved) {
    if (stopping_) return false;
    if (!request_.progress) return true;
    std::lock_guard lock(progressMutex_);
    task.moved += moved;
    // Each game on its way counts with the part of its share its unpacking and zipping have moved.
    std::uint64_t inGames = 0;
    for (const GameTask* game : inProgress_) {
        if (game->work.stepBytes == 0) continue;
        // Scales the bytes moved to the game's share: with a share of 300, 200 bytes of steps and
        // 50 moved, the game counts for 75. If more is moved than planned, the result is capped at
        // 300. Floating point is used because the product of two byte counts may not fit into 64
        // bits.
        const long double share = static_cast<long double>(game->moved) * static_cast<long double>(game->work.bytes) /
                                  static_cast<long double>(game->work.stepBytes);
        inGames += share >= static_cast<long double>(game->work.bytes) ? game->work.bytes
                                                                        : static_cast<std::uint64_t>(share);
    }
    progress_.counter = task.position;
    progress_.game = task.name;
    progress_.longName = task.longName;
    progress_.step = step;
    // The maximum keeps the reported value from falling.
    progress_.bytesDone = std::max(progress_.bytesDone, doneBeforeGame_ + inGames);
    if (request_.progress(progress_)) return true;
    stopping_ = true;
    return false;
}

// Reports a step from inside a game's conversion. A refusal becomes an exception, which unwinds
// the conversion and reaches finishGame as a stop.
void Converter::reportStep(GameTask& task, const char* step) {
    passTestStopPoint(step);
    if (!reportProgress(task, step))
        throw ConversionStopped(std::string("stopped as the game came to its ") + step + " step");
}

void Converter::noteAlreadyConverted(GameTask& task) {
    logger.log("  already converted in output folder (--force converts it again)");
    // finishGame reads this flag and counts the game as skipped instead of converted.
    task.skipped = true;
}

// Clears the way for converting a game again; false means that this was not asked for and nothing
// was touched. The paths are renamed first and deleted afterwards, so a path that cannot be
// renamed is noticed before anything is deleted.
bool Converter::removeEarlierConversion(const std::string& game, const std::vector<fs::path>& outputs) {
    if (!request_.reconvert) return false;
    std::vector<fs::path> earlier;
    for (const fs::path& path : outputs)
        if (fs::exists(fs::symlink_status(path)) && std::find(earlier.begin(), earlier.end(), path) == earlier.end())
            earlier.push_back(path);
    // A path inside another one goes with it.
    std::erase_if(earlier, [&earlier](const fs::path& path) {
        return std::any_of(earlier.begin(), earlier.end(), [&path](const fs::path& other) {
            return other != path && isSameOrInside(path, other);
        });
    });
    // Each path is first renamed to a name of ours beside it, so that the game is never half
    // there under its own names: a removal that fails part-way leaves only what is under those.
    std::vector<fs::path> aside;
    // A folder "game1" becomes ".zubconverter-removing-game1" in the same parent folder, so the
    // rename does not have to cross to another file system.
    for (const fs::path& path : earlier)
        aside.push_back(path.parent_path() / pathOfUtf8(".zubconverter-removing-" + utf8Of(path.filename())));
    std::vector<fs::path> listed = earlier;
    listed.insert(listed.end(), aside.begin(), aside.end());
    // Written before the first rename and with both names of each path, so the record covers a
    // path whichever name it has when the run is cut off.
    gameJournal_.beginRemoving("removing the earlier conversion of " + game, listed);
    // A leftover of an earlier removal under one of those names goes first.
    removeInside(outputDir, aside, logger);
    for (size_t i = 0; i < earlier.size(); ++i) {
        std::error_code ec;
        fs::rename(earlier[i], aside[i], ec);
        if (!ec) continue;
        // Nothing is removed: what was moved goes back.
        for (size_t j = 0; j < i; ++j) {
            std::error_code back;
            fs::rename(aside[j], earlier[j], back);
        }
        gameJournal_.end();
        throw ConversionError("cannot remove the earlier conversion " + utf8Of(earlier[i]) +
                              " to convert the game again: " + ec.message() + "; it is left as it was");
    }
    std::string notRemoved;
    for (const fs::path& path : aside) {
        std::error_code ec;
        fs::remove_all(path, ec);
        // Goes on after a failure, so that the error names all the leftovers at once.
        if (ec) notRemoved += (notRemoved.empty() ? "" : ", ") + utf8Of(path) + " (" + ec.message() + ")";
    }
    gameJournal_.end();
    if (!notRemoved.empty())
        throw ConversionError("the earlier conversion could not be removed whole to convert the game again: what is "
                              "left of it is in " + notRemoved + "; remove that by hand");
    logger.log("  converted by an earlier run: removed to convert it again");
    return true;
}

// A run that checks just its own games passes a filter that accepts a unit if one of this run's
// games wrote it. With no game converted there is nothing to check, and the absent result makes
// the caller skip failGamesWithBrokenPaths.
std::optional<LaunchCheck> Converter::checkLaunchPathsAtEnd(const std::map<std::string, size_t>& written) const {
    if (!checksOnlyItsGames()) return logLaunchCheck(request_, logger);
    if (convertedThisRun_.empty()) {
        logger.log("\n<--------- Launch paths check --------->");
        logger.log("No game was converted by this run: no launch paths to check\n");
        return std::nullopt;
    }
    return logLaunchCheck(request_, logger, [this, &written](const std::string& unit) {
        return gameWhoseOutputHolds(written, unit).has_value();
    });
}

std::map<std::string, size_t> Converter::writtenByThisRun() const {
    std::map<std::string, size_t> written;
    for (size_t position = 0; position < convertedThisRun_.size(); ++position)
        for (const fs::path& output : convertedThisRun_[position].second)
            written.emplace(output.lexically_relative(outputDir).lexically_normal().generic_string(), position);
    return written;
}

// Finds the converted game that a path in the output folder belongs to, first by the paths the
// games wrote and then, for MiSTer, by the name mapping. Absent when none of this run's converted
// games fits.
std::optional<std::string> Converter::gameWhoseOutputHolds(const std::map<std::string, size_t>& written,
                                                           const std::string& relative) const {
    if (relative.empty()) return std::nullopt;
    // The path and each folder above it, looked up among what the games wrote.
    std::optional<size_t> first;
    // For "Action/game1/run.bat" the keys tried are that path, "Action/game1" and "Action"; after
    // that the parent is empty and the loop ends. The root is tested as well because it is its own
    // parent, and an absolute path would otherwise loop forever.
    for (fs::path path = pathOfUtf8(relative).lexically_normal(); !path.empty() && path != path.root_path();
         path = path.parent_path()) {
        std::string key = path.generic_string();
        while (key.size() > 1 && key.ends_with('/')) key.pop_back();
        // The search does not end at the first match: if a folder higher up belongs to an earlier
        // game, that game is taken.
        if (const auto found = written.find(key); found != written.end() && (!first || found->second < *first))
            first = found->second;
    }
    if (first) return convertedThisRun_[*first].first;
    // MiSTer games reach the index under their 8.3 names, which "name_mapping.txt" maps back to the
    // names the games were given.
    if (relative.starts_with("TDL_VHD/files/")) {
        const std::string dosName = relative.substr(std::string("TDL_VHD/files/").size());
        std::ifstream in(outputDir / "name_mapping.txt", std::ios::binary);
        // Each line holds the 8.3 name, " ;" and the given name: in "GAME1 ;Game One" the part
        // after the two separator characters is "Game One". The file is opened in binary mode, so
        // a carriage return at the end is cut off here. A file that cannot be opened yields no
        // lines, and so no game.
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t separator = line.find(" ;");
            if (separator == std::string::npos || line.substr(0, separator) != dosName) continue;
            const auto found = misterNames_.find(line.substr(separator + 2));
            if (found == misterNames_.end()) return std::nullopt;
            // The name must also be among the games still counted as converted, as the mapping
            // alone does not prove that.
            for (const auto& converted : convertedThisRun_)
                if (converted.first == found->second) return found->second;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Turns converted games with broken launch files into failed ones. References in files that none
// of this run's games wrote are passed over.
void Converter::failGamesWithBrokenPaths(const LaunchCheck& check, const std::map<std::string, size_t>& written) {
    std::vector<std::pair<std::string, std::string>> reports; // game, its broken references
    for (const BrokenReference& broken : check.broken) {
        const auto game = gameWhoseOutputHolds(written, broken.unit);
        if (!game) continue;
        auto found = std::find_if(reports.begin(), reports.end(), [&game](const auto& r) { return r.first == *game; });
        // The lines are gathered per game because recordError keeps one report per game, and a
        // second call would replace the first.
        if (found == reports.end()) found = reports.insert(reports.end(), {*game, std::string()});
        found->second += "  " + broken.from + ": " + broken.reference + ": " + broken.reason + "\n";
    }
    for (const auto& [game, lines] : reports) {
        logger.log("  Error: game " + game + " was converted, but its launch files name paths that are missing; " +
                       "its files are kept so they can be mended by hand",
                   LogLevel::Error);
        recordError(game, "the converted game's launch files name paths that are missing:\n" + lines);
        // Done after all lookups are finished: the map holds positions in this list, and an erased
        // entry would shift those behind it.
        std::erase_if(convertedThisRun_, [&game](const auto& converted) { return converted.first == game; });
    }
}

void Converter::logSummary(const std::optional<LaunchCheck>& check, int notReached) const {
    std::string line = "Result: " + std::to_string(convertedThisRun_.size()) + " game" +
                       (convertedThisRun_.size() == 1 ? "" : "s") + " converted, " + std::to_string(skippedCount_) +
                       " skipped as already converted, " + std::to_string(errors_.size()) + " failed";
    if (!errors_.empty()) {
        std::string names;
        // At most ten names are given: with 12 failures the line lists ten and ends in "and 2
        // more".
        for (size_t i = 0; i < errors_.size() && i < 10; ++i) names += (i == 0 ? "" : ", ") + errors_[i].first;
        if (errors_.size() > 10) names += " and " + std::to_string(errors_.size() - 10) + " more";
        line += " (" + names + "; see " + utf8Of(outputDir / "error_log.txt") + ")";
    }
    if (notReached > 0) line += ", " + std::to_string(notReached) + " not reached as the run was stopped";
    line += ". Output folder: " + utf8Of(outputDir);
    if (const auto file = logger.runLog()) line += ". Whole log: " + file->string();
    if (check && !check->listedWithoutImages.empty()) {
        std::string names;
        for (const std::string& listed : check->listedWithoutImages) names += (names.empty() ? "" : ", ") + listed;
        logger.warn("Listed without images, so they cannot start: " + names);
    }
    logger.summary(line, errors_.empty() ? LogLevel::Info : LogLevel::Error);
}

void Converter::warnOfForeignOutput() const {
    // Passed as a function, so the list of titles is built only if it is asked for.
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

// Remembers the top folder that `folder` lies in: for "/out/a/b" with the output folder "/out"
// that is "a". A path outside the output folder starts with "..", and the output folder itself
// gives "."; both are ignored.
void Converter::noteRunFolder(const fs::path& folder) {
    const fs::path relative = folder.lexically_relative(outputDir);
    if (runJournal_.active() && !relative.empty() && *relative.begin() != "." && *relative.begin() != "..")
        runFolderNames_.insert(relative.begin()->string());
}

void Converter::noteMaking(const fs::path& path) {
    if (runJournal_.active()) runJournal_.add(path);
}

// Called by the staging area with the paths of a batch. Those in the run's own folders go into the
// run journal, so that an incomplete run can be undone; the converted games elsewhere are left
// out, as they are to stay.
void Converter::notePlacing(const std::vector<StagingArea::Creation>& created) {
    if (!runJournal_.active()) return;
    std::vector<std::pair<fs::path, Journal::Removal>> entries;
    for (const StagingArea::Creation& creation : created) {
        const fs::path relative = creation.placed.lexically_relative(outputDir);
        if (relative.empty() || !runFolderNames_.count(relative.begin()->string())) continue;
        // More than one part means something inside a run folder: "a/b" is recorded to be removed
        // whole, while "a" alone is the run folder and is handled below.
        if (std::next(relative.begin()) != relative.end()) {
            entries.emplace_back(creation.placed, Journal::Removal::whole);
            continue;
        }
        // The run folder itself comes with the batch: it goes once what the run put into it is gone.
        entries.emplace_back(creation.placed, Journal::Removal::whenEmpty);
        std::error_code ec;
        // The entries are read from the staged folder but recorded under the names they get in the
        // output folder. Without them, the run folder would not become empty and would stay
        // behind.
        for (fs::directory_iterator it(creation.staged, ec), end; !ec && it != end; it.increment(ec))
            entries.emplace_back(creation.placed / it->path().filename(), Journal::Removal::whole);
    }
    // Added in one call for the whole batch.
    runJournal_.add(entries);
}

// Deletes the folders at the top of the output folder that were not there when the run began,
// apart from those in `kept`. Plain files are not touched.
void Converter::removeFoldersMadeByThisRun(const std::vector<std::string>& kept) {
    std::vector<fs::path> made;
    std::vector<std::string> leftInPlace;
    for (const fs::directory_entry& entry : fs::directory_iterator(outputDir)) {
        const std::string name = utf8Of(entry.path().filename());
        if (!entry.is_directory() || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        if (presentAtStart(name))
            leftInPlace.push_back(name);
        else
            made.push_back(entry.path());
    }
    // Deleted after the listing is complete, since changing a folder while it is being iterated
    // gives no dependable listing.
    for (const fs::path& folder : made) fs::remove_all(folder);
    if (leftInPlace.empty()) return;
    // A directory listing comes in no fixed order; sorting makes the message the same each time.
    std::sort(leftInPlace.begin(), leftInPlace.end());
    std::string names;
    for (const std::string& name : leftInPlace) names += (names.empty() ? "" : ", ") + name;
    logger.log("  Left in place, as this run did not make them: " + names);
}

// Compares without regard to letter case, so a name still matches on a file system that changes
// its case. The prefix covers the lock, the two journals and the names used while removing an
// earlier conversion.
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
    // A key without a record passes null, and buildGenre then decides on the genre for a game
    // without metadata.
    return MetadataHandler::buildGenre(record != metadataHandler.metadatas.end() ? &record->second : nullptr,
                                       metadataHandler.fixGenres);
}

std::string Converter::startGame(const std::optional<std::string>& game, const std::string& metadataKey, int total,
                                 int counter) {
    const std::string genre = genreOf(game ? metadataKey : std::string());
    logger.log(formatText(">>> %i/%i >>> %s: starting conversion", counter, total,
                          game.value_or(unknownGameName).c_str()));
    // Thrown after the opening line is logged, so the log shows which position of the request the
    // failure belongs to.
    if (!game) throw ConversionError("the game is not in the collection's game index; its conversion cannot start");
    return genre;
}

fs::path Converter::getLocalParentOutputDir(const std::string& genre) const {
    return request_.useGenreSubFolders ? outputDir / pathOfUtf8(genre) : outputDir;
}

// Keeps one report per name, and a later one replaces the text in place. A game first recorded as
// converted and then found broken, or several unknown games under their shared name, thus count
// once in the number of failures.
void Converter::recordError(const std::string& game, const std::string& report) {
    for (auto& [name, text] : errors_) {
        if (name == game) {
            text = report;
            return;
        }
    }
    errors_.emplace_back(game, report);
}

// Gives the game a folder of its own to write into, with a journal kept in memory. gameJournal_ is
// a single one for the whole converter, so games that work side by side need their own lists.
// finishGame and removeIncompleteGame read the paths from it.
fs::path Converter::stageGame(GameTask& task) {
    task.stagedRoot = staging_.open();
    task.stagedJournal.emplace(*task.stagedRoot, std::string(), Journal::Keeping::memory);
    task.stagedJournal->begin("the game", {});
    return *task.stagedRoot;
}

// Moves finished games into the output folder: a batch between games, or all that is left at the
// end. sealedGames_ holds the batch handed over by the previous call, waitingGames_ the games
// completed since. If A and B are placed and C follows, the next call leaves C as sealed and
// regards A and B as settled.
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
                // Both lists are failed because the error may concern either batch. The exception
                // goes on and aborts the run, but convertGames still reads these records into its
                // result.
                recordError(game, std::string("the converted game could not be put in place: ") + failure.what());
                std::erase_if(convertedThisRun_, [&game](const auto& converted) { return converted.first == game; });
            }
        sealedGames_.clear();
        waitingGames_.clear();
        throw;
    }
    sealedGames_ = all ? std::vector<std::string>{} : std::move(waitingGames_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // games are added.
    waitingGames_.clear();
}

// A failed game must not look converted to the next run.
void Converter::removeIncompleteGame(GameTask& task) {
    if (task.stagedRoot) {
        // Named by where they would have been placed, as the game knew them.
        std::vector<fs::path> listed, removed;
        for (const fs::path& path : task.stagedJournal->paths()) {
            listed.push_back(staging_.placedPath(*task.stagedRoot, path));
            // Existence has to be checked in the staging folder before discard removes it; the
            // warning then uses the final path.
            if (fs::exists(fs::symlink_status(path))) removed.push_back(listed.back());
        }
        staging_.discard(*task.stagedRoot);
        task.stagedRoot.reset();
        task.stagedJournal.reset();
        warnRemovedIncomplete(listed, removed);
        return;
    }
    // No active journal means that the game wrote nothing of its own into the output folder that
    // would have to be removed.
    if (!gameJournal_.active()) return;
    warnRemovedIncomplete(gameJournal_.paths(), removeInside(outputDir, gameJournal_.paths(), logger));
}

// The first path of a journal is described as the game folder. Calling front() is sound inside the
// loop, since a removed path comes from the list and the list is then not empty.
void Converter::warnRemovedIncomplete(const std::vector<fs::path>& listed, const std::vector<fs::path>& removed) const {
    for (const fs::path& path : removed)
        logger.warn("  removed the incomplete " + std::string(path == listed.front() ? "game folder " : "") +
                    utf8Of(path));
}

// Writes the error log and the list of failed games, or removes those of an earlier run when this
// one had no failure, so that the files describe the latest run.
void Converter::reportErrors() {
    const fs::path errorLog = outputDir / "error_log.txt";
    const fs::path failedList = outputDir / failedGamesFileName;
    // Both names are the run's own: a link of that name goes with them (never what it leads to).
    const auto removeOwn = [](const fs::path& file) {
        const fs::file_status status = fs::symlink_status(file);
        // A folder that happens to have one of these names is neither a regular file nor a link,
        // and is left alone.
        if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(file);
    };
    if (errors_.empty()) {
        removeOwn(errorLog);
        removeOwn(failedList);
        return;
    }
    logger.log("\n<--------- Errors rundown --------->", LogLevel::Error);
    logger.log(formatText("%i errors were found during process", static_cast<int>(errors_.size())), LogLevel::Error);
    logger.log("See error log in your outputDir for more info\n", LogLevel::Error);
    std::string log;
    for (const auto& [game, report] : errors_) log += "Found error when processing " + game + " :\n" + report + '\n';
    writeFileWhole(errorLog, log, "the error log");

    // The failed games by their long names, as a selection file: handing it to the next run
    // converts them again.
    std::map<std::string, std::vector<std::string>> longNames; // short name to its long names
    for (const auto& [longName, shortName] : gameIndex) longNames[shortName].push_back(longName);
    std::vector<std::string> failed;
    // A short name can have several long names in the index, and all of them are listed. Games
    // missing from the index have no long name and appear in the error log alone.
    for (const auto& [game, report] : errors_)
        if (const auto found = longNames.find(game); found != longNames.end())
            failed.insert(failed.end(), found->second.begin(), found->second.end());
    // unique drops only equal neighbours, so the names must be sorted first.
    std::sort(failed.begin(), failed.end());
    failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    if (failed.empty()) { // games outside the index only
        removeOwn(failedList);
        return;
    }
    std::string text;
    for (const std::string& name : failed) text += name + "\n";
    writeFileWhole(failedList, text, "the list of failed games");
    logger.summary("The failed games are listed in " + utf8Of(failedList) + ": give it to --selection (or Load it " +
                   "in the window) to convert them again");
}

} // namespace zub
