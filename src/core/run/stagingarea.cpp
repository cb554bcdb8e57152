#include "run/stagingarea.h"

#include "base/errors.h"
#include "base/logger.h"
#include "base/platform.h"
#include "base/teststop.h"
#include "base/utf8path.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace zub {

StagingArea::StagingArea(fs::path outputDir)
    : outputDir_(std::move(outputDir)), folder_(outputDir_ / folderName),
      placing_(outputDir_, ".zubconverter-placing", Journal::Keeping::written) {
    // The tests' batches of a few games are placed as soon as they are full.
    if (const auto games = testBatchGames()) batchGames_ = maxBatchGames_ = *games;
}

void StagingArea::recover(Logger& logger) {
    placing_.recover(logger);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder_, ec);
    if (!fs::exists(status)) return;
    std::size_t games = 0;
    if (fs::is_directory(status))
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) ++games;
    if (games > 0)
        logger.log("An earlier run was stopped before " + std::to_string(games) +
                       " game(s) it had converted were in place; they are converted again",
                   LogLevel::Warning);
    // A link of that name is removed, never followed.
    fs::remove_all(folder_, ec);
    if (ec) throw ConversionError("cannot remove " + utf8Of(folder_) + ", left by an earlier run: " + ec.message());
}

fs::path StagingArea::open() {
    if (next_ == 0) makeFolders(folder_);
    for (;;) {
        const fs::path root = folder_ / pathOfUtf8(std::to_string(next_++));
        if (makeOneFolder(root)) return root;
        if (errno == ENOENT) makeFolders(folder_); // removed after the last batch was placed
        else if (errno != EEXIST)
            throw ConversionError("cannot make the folder " + utf8Of(root) + ": " + std::strerror(errno));
    }
}

fs::path StagingArea::placedPath(const fs::path& root, const fs::path& staged) const {
    return outputDir_ / staged.lexically_relative(root);
}

void StagingArea::discard(const fs::path& root) {
    std::error_code ec;
    fs::remove_all(root, ec);
}

void StagingArea::complete(const fs::path& root) {
    // A game that cannot be placed leaves the batch's plan as it was.
    const std::size_t moves = plan_.moves.size(), created = plan_.created.size(), emptied = plan_.emptied.size();
    try {
        planMoves(root, outputDir_, plan_);
    } catch (...) {
        for (std::size_t i = created; i < plan_.created.size(); ++i) plan_.madeByBatch.erase(plan_.created[i]);
        plan_.moves.resize(moves);
        plan_.created.resize(created);
        plan_.emptied.resize(emptied);
        throw;
    }
    plan_.emptied.push_back(root);
    plan_.gameEnds.push_back(plan_.moves.size());
    if (batch_.empty()) batchStart_ = std::chrono::steady_clock::now();
    batch_.push_back(root);
}

bool StagingArea::due() const {
    if (batch_.empty()) return false;
    if (batch_.size() >= maxBatchGames_ || std::chrono::steady_clock::now() - batchStart_ >= batchWait) return true;
    // While the disk still takes the batch before, this one grows rather than waits.
    const bool diskFree = sealed_.empty() || flushing_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return batch_.size() >= batchGames_ && diskFree;
}

void StagingArea::planMoves(const fs::path& from, const fs::path& to, Plan& plan, const fs::path* arriving) const {
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        const fs::path target = to / entry.path().filename();
        const bool isFolder = entry.is_directory() && !entry.is_symlink();
        // What is at the target once the batch's earlier moves are made: what a move creates there,
        // what comes with the folder an earlier move creates above it, or what is on the disk.
        bool exists, folderThere, fileThere;
        std::optional<fs::path> staged; // the staged folder that will be at the target
        if (const auto planned = plan.madeByBatch.find(target); planned != plan.madeByBatch.end()) {
            exists = true;
            folderThere = planned->second.folder;
            fileThere = !planned->second.folder;
            if (folderThere) staged = planned->second.staged;
        } else {
            const fs::path where = arriving ? *arriving / entry.path().filename() : target;
            std::error_code ec;
            const fs::file_status there = fs::symlink_status(where, ec);
            exists = fs::exists(there);
            folderThere = fs::is_directory(there);
            fileThere = fs::is_regular_file(there);
            if (arriving && folderThere) staged = where;
        }
        if (!exists) {
            plan.moves.push_back({entry.path(), target});
            plan.created.push_back(target);
            plan.madeByBatch.emplace(target, Made{isFolder, entry.path()});
        } else if (isFolder && folderThere) {
            planMoves(entry.path(), target, plan, staged ? &*staged : nullptr);
            plan.emptied.push_back(entry.path());
        } else if (!isFolder && fileThere) {
            plan.moves.push_back({entry.path(), target}); // a file of the same name is replaced
        } else {
            throw ConversionError("cannot put " + utf8Of(target) + " in place: a " +
                                  (folderThere ? "folder" : "file") + " of that name is in the way");
        }
    }
}

void StagingArea::placeSealed() {
    if (sealed_.empty()) return;
    flushing_.get(); // a failed flush throws here
    auto gameEnd = sealedPlan_.gameEnds.begin();
    for (std::size_t i = 0; i < sealedPlan_.moves.size(); ++i) {
        const Move& move = sealedPlan_.moves[i];
        std::error_code ec;
        fs::rename(move.from, move.to, ec);
        if (ec) throw ConversionError("cannot move " + utf8Of(move.from) + " to " + utf8Of(move.to) + ": " + ec.message());
        for (; gameEnd != sealedPlan_.gameEnds.end() && *gameEnd == i + 1; ++gameEnd) passTestStopPoint("game placed");
    }
    placing_.end();
    // Only emptied folders are left, listed deepest first.
    std::error_code ec;
    for (const fs::path& folder : sealedPlan_.emptied) fs::remove(folder, ec);
    sealed_.clear();
    sealedPlan_ = Plan{};
}

void StagingArea::place() {
    placeSealed();
    if (batch_.empty()) return;
    if (onPlacing_) {
        const std::set<fs::path> made(plan_.created.begin(), plan_.created.end());
        std::vector<Creation> created;
        for (const Move& move : plan_.moves)
            if (made.count(move.to)) created.push_back({move.from, move.to});
        onPlacing_(created);
    }
    placing_.begin("a batch of " + std::to_string(batch_.size()) + " games", plan_.created);
    flushing_ = std::async(std::launch::async, [folder = outputDir_] { syncFileSystemOf(folder); });
    sealed_ = std::move(batch_);
    batch_.clear();
    sealedPlan_ = std::move(plan_);
    // The next batch's games merge into what the sealed one is about to create (and only that: what
    // the batches before it made is on the disk by then).
    plan_ = Plan{};
    for (const fs::path& path : sealedPlan_.created) plan_.madeByBatch.emplace(path, sealedPlan_.madeByBatch.at(path));
}

void StagingArea::finish() {
    place();
    placeSealed();
    std::error_code ec;
    if (fs::is_empty(folder_, ec)) fs::remove(folder_, ec);
}

} // namespace zub
