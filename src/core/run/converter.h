#pragma once

#include "game/gamecontext.h"
#include "metadata/metadatahandler.h"
#include "base/errors.h"
#include "base/journal.h"
#include "base/logger.h"
#include "run/conversionrequest.h"
#include "run/stagingarea.h"
#include "run/verify.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zub {

class Logger;

// The file of the output folder that lists the games a run failed, by long name, one per line (a
// selection file); removed by a run in which none failed.
inline constexpr const char* failedGamesFileName = "failed-games.txt";

// What a run did with one game of its request.
struct GameOutcome {
    enum class State { converted, skipped, failed, notReached };
    std::string longName;  // as the game index has it; the short name when the index has none
    std::string shortName; // or the text naming a game the index did not know
    State state = State::notReached;
    // What the game wrote into the output folder and is there at the end of the run (a MiSTer game
    // lives on in the TDL index, under its 8.3 name, and lists nothing here); bytesBelow gives their
    // size.
    std::vector<std::filesystem::path> outputs;
    std::string reason; // why it failed
};
std::string_view stateName(GameOutcome::State state); // "converted", "skipped", "failed", "not reached"

// What one game of the request stands for in the run's progress (see RunProgress).
struct GameWork {
    std::uint64_t bytes = 0;     // its share of the run's bytes
    std::uint64_t stepBytes = 0; // what its unpacking and zipping are expected to move; 0: not counted inside
    bool operator==(const GameWork&) const = default;
};

// How a run ended, and what it did.
struct RunResult {
    enum class Outcome {
        Finished, // every game was taken in turn (some may have failed)
        Stopped,  // the progress callback asked to stop; the game in progress was given up
        Aborted,  // a failure outside the games ended the run (see abortReason)
    };
    Outcome outcome = Outcome::Finished;
    // The failure that ended an aborted run, as the user reads it.
    std::string abortReason;
    // Game (short name) to failure report, in the order the games first failed.
    std::vector<std::pair<std::string, std::string>> failures;
    int converted = 0;  // games this run converted
    int skipped = 0;    // games an earlier run had converted
    int notReached = 0; // games of the request the run never finished, as it stopped or was aborted
    std::vector<GameOutcome> games; // one per game of the request, in its order
};

// One game of a run on its way through its steps: what it is doing, where it is staged, what it has
// changed in the gamelist and what it logs. Each game has its own, so that games can be converted
// side by side.
struct GameTask {
    GameTask(Logger& logger, bool holdLines) : lines(logger, holdLines) {}
    GameTask(const GameTask&) = delete;
    GameTask& operator=(const GameTask&) = delete;

    int position = 0; // in the request, from 1
    std::optional<std::string> game;
    std::string name;     // the short name, or the text naming a game the index did not know
    std::string longName; // its title in the game index, for the progress
    std::string during;   // what the game step is doing, for its failure report
    // Hand it to every long step of the game: true once the run is to stop.
    StopCheck stop;
    bool skipped = false; // converted by an earlier run
    // When the game is staged: its folder, and the journal of what it creates.
    std::optional<std::filesystem::path> stagedRoot;
    std::optional<Journal> stagedJournal;
    // The rest of the game's work, when the converter leaves some for later: it may run on another
    // thread while later games start, so it touches nothing of the run but the game's own.
    std::function<void()> rest;
    MetadataHandler::GameChanges gamelistChanges;
    HeldLines lines;
    GameWork work;               // its share of the run's progress
    std::uint64_t moved = 0;     // by its unpacking and zipping so far
    std::exception_ptr failure;  // why it ended early
    // Ready when the rest has run; waited for before anything else of the task goes.
    std::future<void> restDone;
};

// The game loop every collection's converter shares: metadata loading, the gamelist, one game at a
// time with its failure caught and reported, "error_log.txt" and the end-of-run callback. A
// collection's converter adds its per-game step and, where it has them, the tables it loads before
// the games and its post-conversion phase.
class Converter {
public:
    explicit Converter(ConversionRequest request);
    virtual ~Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Runs the whole conversion on the calling thread and reports how it ended; a failure outside
    // the games ends it as Aborted rather than escaping.
    RunResult convertGames();

    // Whether a name, in any letter case, is one the run writes for itself at the top of the output
    // folder ("gamelist.xml", "manuals", "error_log.txt", ...): no game may take it.
    static bool isOwnOutputName(std::string_view name);

    // How a games-list entry that the index did not know is named in messages.
    static constexpr const char* unknownGameName = "(game not in the collection's game index)";

protected:
    // Logged and loaded after the output folders exist and before the games.
    virtual void loadTables() {}
    // Converts one game, or starts it and leaves the rest in task.rest. Games start one at a time in
    // the request's order, and each is taken to its end in that order: a game's output is in place,
    // its lines logged and its failure reported before the next game's.
    virtual void convertGame(GameTask& task, Gamelist& gamelist, int total) = 0;
    // Whether the rest of a game may run while later games start (see ConversionRequest::jobs).
    virtual bool convertsSideBySide() const { return false; }
    // Whether the launch paths check at the end of a run covers only the games it converted (the
    // games an earlier run converted were checked by it; verify checks the whole output folder).
    virtual bool checksOnlyItsGames() const { return false; }
    // Runs after the gamelist is written; the default has no such phase.
    virtual void postConversionPhase() {}
    // Folders of the output folder that a run creates and completes only at its end; a run that
    // is stopped before its end leaves them for the next run to remove.
    virtual std::vector<std::filesystem::path> runOutputs() const { return {}; }
    // Whether the run ends by removing folders it made only for its own use; such a run lists every
    // folder it makes at the top of the output folder, so that a stopped run's are removed too.
    virtual bool cleansUpAtEnd() const { return false; }
    // Whether the target gets a gamelist and its pictures; without one the run neither reads nor
    // writes "gamelist.xml" and copies no picture.
    virtual bool writesGamelist() const { return true; }
    // The folder of "gamelist.xml" and of its pictures and manuals.
    virtual std::filesystem::path gamelistDir() const { return outputDir; }

    // Notes a folder the run's games pass through at the top of the output folder (for runs that
    // clean up at their end): once made, it and what the games put into it are listed for the next
    // run to remove, should this one be stopped.
    void noteRunFolder(const std::filesystem::path& folder);
    // Notes a path of the output folder that the run is about to make outside its games (for runs
    // that clean up at their end); a path that exists is not noted.
    void noteMaking(const std::filesystem::path& path);
    // Whether an entry of that name was directly in the output folder when the run began.
    bool presentAtStart(const std::string& name) const { return presentAtStart_.count(name) != 0; }
    // Removes the folders directly in the output folder that this run made, except those named in
    // `kept`; folders that were there before the run are left in place and named in the log.
    void removeFoldersMadeByThisRun(const std::vector<std::string>& kept);

    // Tells the progress callback that the game moves on to a step (a RunStep word); throws
    // ConversionStopped when the run is to stop.
    void reportStep(GameTask& task, const char* step);
    // The work of each game of the request, in its order, worked out before the first game when
    // the run reports its progress; the default (none) leaves the progress without bytes.
    virtual std::vector<GameWork> plannedWork() const { return {}; }

    // Gives the game a folder of its own in the run's staging area, laid out like the output folder,
    // and answers it: the game writes all it makes there, and lists in task.stagedJournal what it
    // creates outside its game folder. Once the game is complete it is put in place with the other
    // games of its batch; when it fails, the folder goes.
    std::filesystem::path stageGame(GameTask& task);

    // Logs that the game's output is there from an earlier run and the game is skipped.
    void noteAlreadyConverted(GameTask& task);
    // For a run asked to convert games again: removes what an earlier run made of the game (the
    // paths that exist of `outputs`, all inside the output folder) through the game journal, so a
    // run killed meanwhile has the next one finish the removal. Answers false, removing nothing,
    // for a run that skips converted games; the caller then skips the game. Only convertGame
    // itself calls it, never a game's rest.
    bool removeEarlierConversion(const std::string& game, const std::vector<std::filesystem::path>& outputs);

    // The genre of a game from its metadata record (looked up under `key`), or the default genre.
    std::string genreOf(const std::string& key) const;
    // Logs the start of a game and answers its genre; a game the index did not know fails here.
    std::string startGame(const std::optional<std::string>& game, const std::string& metadataKey, int total,
                          int counter);
    // Where a game's files go when the converter gives it no folder of its own: the output
    // folder, or its genre folder.
    std::filesystem::path getLocalParentOutputDir(const std::string& genre) const;

    ConversionRequest request_;
    Logger& logger;
    const std::filesystem::path& scriptDir;
    const std::string& collectionVersion;
    const std::filesystem::path& zubCollectionDir;
    const std::filesystem::path& outputDir;
    const Target target;
    const ConversionConf& conversionConf;
    const GameIndex& gameIndex; // long name to short name
    std::filesystem::path collectionGamesDir;
    std::filesystem::path collectionGamesConfDir;
    MetadataHandler metadataHandler;

    // What a game that is not staged is creating in the output folder: removed when the game fails,
    // and by the next run when this one is killed. Such a game has no rest.
    Journal gameJournal_;
    // The MiSTer names the games of this run were given; this run's alone. Only convertGame itself
    // gives them, in game order.
    MisterNames misterNames_;

private:
    // The run itself; failures outside the games escape it. Answers whether it was stopped.
    bool runGames();
    // The run once it holds the output folder's lock.
    bool runLockedGames();
    // Starts a game: convertGame with its failure kept in the task, then its rest on a thread of its
    // own when `aside`, or here.
    void launchGame(GameTask& task, Gamelist& gamelist, int total, bool aside);
    // Takes a started game to its end once its rest has run: puts it in place or reports its
    // failure; answers false when the run was asked to stop during it (the game is then given up).
    bool finishGame(GameTask& task, Gamelist& gamelist);
    // A started game the run gives up as it stops: what it began goes, as if it had never started.
    void giveUpGame(GameTask& task, Gamelist& gamelist, const std::string& why);
    void recordError(const std::string& game, const std::string& report);
    void removeIncompleteGame(GameTask& task);
    // Warns of each removed path of a game given up; the first path listed is its game folder.
    void warnRemovedIncomplete(const std::vector<std::filesystem::path>& listed,
                               const std::vector<std::filesystem::path>& removed) const;
    // The launch paths check at the end of the run, logged; `written` is writtenByThisRun().
    std::optional<LaunchCheck> checkLaunchPathsAtEnd(const std::map<std::string, size_t>& written) const;
    // Games of this run whose launch files name paths the check found broken become failures.
    void failGamesWithBrokenPaths(const LaunchCheck& check, const std::map<std::string, size_t>& written);
    // What the games this run converted wrote, relative to the output folder, each path with the
    // position in convertedThisRun_ of the first game that wrote it.
    std::map<std::string, size_t> writtenByThisRun() const;
    // The game of this run that wrote a path of the output folder (relative to it) or a folder
    // above it, if any; the first such game in run order.
    std::optional<std::string> gameWhoseOutputHolds(const std::map<std::string, size_t>& written,
                                                    const std::string& relative) const;
    void reportErrors();
    void logSummary(const std::optional<LaunchCheck>& check, int notReached) const;
    // One outcome per game of the request, from what the run recorded.
    std::vector<GameOutcome> gameOutcomes() const;
    // Warns of what the output folder holds from a conversion of something else (before the games).
    void warnOfForeignOutput() const;
    // After the summary of a finished run: what to copy from the output folder to where on the device.
    void logDelivery() const;

    // For runs that clean up at their end: what the run has made at the top of the output folder
    // and put into its run folders, so that a run stopped before its end has the next run remove
    // it (and nothing else). The names of the run folders, made by the run or there before.
    Journal runJournal_;
    std::set<std::string> runFolderNames_;
    // Lists what a batch of games is about to create in the run folders.
    void notePlacing(const std::vector<StagingArea::Creation>& created);
    StagingArea staging_;
    // The games waiting in the staging area to be put in place, by name: those of the batch being
    // flushed to the disk, and those of the batch being filled.
    std::vector<std::string> sealedGames_, waitingGames_;
    // Starts putting the batch in place, or puts every waiting game in place.
    void placeWaitingGames(bool all);
    // The names directly in the output folder when the run began (after an earlier run's leftovers
    // were removed).
    std::set<std::string> presentAtStart_;

    std::vector<std::pair<std::string, std::string>> errors_;
    // Calls the progress callback for the game at a step, `moved` more bytes moved in it, with the
    // run's bytes brought up to date; answers whether to go on (false once the run is to stop).
    // Games on other threads call it too: it calls the callback for one at a time.
    bool reportProgress(GameTask& task, const char* step, std::uint64_t moved = 0);
    // Set once the run is to stop: the games in progress end at their next step or check.
    std::atomic<bool> stopping_ = false;
    std::mutex progressMutex_; // guards what follows
    RunProgress progress_;
    std::vector<const GameTask*> inProgress_; // started and not yet taken to their end
    std::uint64_t doneBeforeGame_ = 0; // the shares of the games taken to their end
    int gamesDone_ = 0; // games taken to their end, converted, skipped or failed
    int skippedCount_ = 0;
    std::set<std::string> skippedGames_;
    // The games this run converted, with what each wrote into the output folder.
    std::vector<std::pair<std::string, std::vector<std::filesystem::path>>> convertedThisRun_;
};

} // namespace zub
