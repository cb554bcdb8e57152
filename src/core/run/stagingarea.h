#pragma once

#include "base/journal.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace zub {

class Logger;

// Where a run writes its games before they are in place. Each game is written into a folder of its
// own inside a hidden folder of the output folder, laid out like the output folder itself; once the
// game is complete it joins a batch, and the batch is moved into place at once:
//   1. the paths the batch is about to create are listed in a journal (not flushed on its own);
//   2. the file system is flushed once, which puts the games' files and that list on the disk;
//   3. each game's entries are moved into place, game by game, with renames;
//   4. the list is removed.
// A run killed (or a machine that loses power) at any point thus leaves either games still in the
// hidden folder, which the next run removes whole, or a list naming what the batch had begun to
// place, which the next run removes: nothing that looks converted without being complete. One flush
// serves a whole batch, where flushing each game would cost a disk wait per game; and it runs while
// the next batch is converted, so the run waits for the disk only when that batch is done first.
class StagingArea {
public:
    // A batch is placed once it holds this many games and the disk has the batch before, or once it
    // holds the most games a batch may, or once its first game has waited this long. The tests set
    // both numbers to a few games at once (testBatchGames).
    static constexpr std::size_t batchGames = 50;
    static constexpr std::size_t maxBatchGames = 1000;
    static constexpr std::chrono::seconds batchWait{30};

    explicit StagingArea(std::filesystem::path outputDir);

    // A path of the output folder that a batch is about to create, and the staged entry moved there.
    struct Creation {
        std::filesystem::path staged, placed;
    };
    // Called once for each batch, before its paths are listed and flushed to the disk: what the
    // batch is about to create, in the order of its moves.
    void onPlacing(std::function<void(const std::vector<Creation>&)> hook) { onPlacing_ = std::move(hook); }

    // Removes what a run that was killed left: the games it had written but not placed, and what
    // it had begun to place of its last batch. Run it before anything trusts the output folder.
    void recover(Logger& logger);

    // A new, empty folder for the next game, laid out like the output folder.
    std::filesystem::path open();
    // The output path that a path inside a game's folder becomes once placed.
    std::filesystem::path placedPath(const std::filesystem::path& root, const std::filesystem::path& staged) const;
    // Throws away a game's folder (a game that failed or was given up).
    void discard(const std::filesystem::path& root);
    // The game in `root` is complete: it joins the batch. Throws ConversionError, leaving the batch
    // as it was, when something in the output folder is in the way of one of its entries (a file
    // where the game has a folder, or the other way round).
    void complete(const std::filesystem::path& root);
    // Whether the batch should be placed now.
    bool due() const;
    // The games not yet in place: the batch, and the one before it while the disk takes it.
    std::size_t waiting() const { return batch_.size() + sealed_.size(); }
    // Puts the batch before in place once the disk has it (waiting for it), then lists the batch's
    // paths and starts flushing it; the batch goes into place at the next call, or at finish.
    // Throws ConversionError naming the path when the disk fails the flush or refuses a move; the
    // list then stays for the next run, which removes what the batch had placed.
    void place();
    // Puts every waiting game in place, waiting for the disk, and removes the hidden folder when
    // nothing is left in it.
    void finish();
    // The hidden folder, relative to the output folder.
    static constexpr const char* folderName = ".zubconverter-staging";

private:
    struct Move {
        std::filesystem::path from, to;
    };
    // A target a move creates: whether it is a folder, and the staged entry moved there, whose
    // content comes with it.
    struct Made {
        bool folder = false;
        std::filesystem::path staged;
    };
    struct Plan {
        std::vector<Move> moves;                 // in the order they are made
        std::vector<std::filesystem::path> created; // targets that do not exist yet
        std::map<std::filesystem::path, Made> madeByBatch; // those
        std::vector<std::filesystem::path> emptied; // the staged folders the moves empty, deepest first
        std::vector<std::size_t> gameEnds; // for each game, the number of moves up to its last one
    };
    // Adds the renames that put the entries of a staged folder into its place. `arriving`, when
    // given, is the staged folder an earlier move puts at `to`: what `to` holds once that move is
    // made (before it, `to` is not on the disk).
    void planMoves(const std::filesystem::path& from, const std::filesystem::path& to, Plan& plan,
                   const std::filesystem::path* arriving = nullptr) const;

    // Waits for the flush of the sealed batch, moves it into place and forgets it.
    void placeSealed();

    std::filesystem::path outputDir_;
    std::filesystem::path folder_;
    Journal placing_;
    std::vector<std::filesystem::path> batch_;
    Plan plan_; // of the batch
    // The batch whose paths are listed and whose flush is under way, with its plan and the flush.
    std::vector<std::filesystem::path> sealed_;
    Plan sealedPlan_;
    std::future<void> flushing_;
    std::chrono::steady_clock::time_point batchStart_;
    std::function<void(const std::vector<Creation>&)> onPlacing_;
    unsigned next_ = 0;
    std::size_t batchGames_ = batchGames, maxBatchGames_ = maxBatchGames;
};

} // namespace zub
