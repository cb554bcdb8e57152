#include "conversionrunner.h"

#include "converters/converterfactory.h"
#include "uitext.h"

#include <mutex>

namespace zub::ui {

struct ConversionRunner::Run {
    // What the worker and the GUI thread share; it outlives the runner's bookkeeping of the run.
    struct Shared {
        std::atomic<bool> stop{false};
        // The converter's latest report and its number (0: none yet); the GUI thread takes it at
        // its own pace, so a converter that reports often costs the window nothing.
        std::mutex mutex;
        RunProgress latest;
        std::uint64_t reports = 0;
    };
    unsigned id = 0;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;
};

ConversionRunner::ConversionRunner(QObject* parent) : QObject(parent) {
    progressTimer_.setInterval(1000 / progressPerSecond);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { sendProgress(); });
}

void ConversionRunner::sendProgress() {
    if (!run_) return;
    RunProgress latest;
    {
        std::lock_guard lock(run_->shared->mutex);
        if (run_->shared->reports == progressSent_) return;
        progressSent_ = run_->shared->reports;
        latest = run_->shared->latest;
    }
    emit progressed(latest);
}

ConversionRunner::~ConversionRunner() {
    if (!run_) return;
    // Stops after the current game's files are closed.
    run_->shared->stop = true;
    if (run_->thread.joinable()) run_->thread.join();
}

void ConversionRunner::requestStop() {
    if (run_) run_->shared->stop = true;
}

void ConversionRunner::start(ConversionRequest request, FreeSpaceSource freeSpace) {
    if (run_) {
        // The previous run has reported its end and is closing down.
        if (run_->thread.joinable()) run_->thread.join();
        run_.reset();
    }
    auto run = std::make_unique<Run>();
    run->id = ++runCounter_;
    // The space check reads the archives' directories, so it runs on the worker before the games.
    ConversionRequest spaceRequest = request;
    spaceRequest.cache = {};
    request.progress = [this, shared = run->shared](const RunProgress& progress) {
        emit reported(progress);
        if (shared->stop) return false;
        std::lock_guard lock(shared->mutex);
        shared->latest = progress;
        ++shared->reports;
        return true;
    };
    Logger& logger = *request.logger;
    std::unique_ptr<Converter> converter = makeConverter(std::move(request));
    const unsigned id = run->id;
    run->thread = std::thread([this, id, &logger, converter = std::move(converter),
                               spaceRequest = std::move(spaceRequest), freeSpace = std::move(freeSpace)]() mutable {
        RunResult result;
        try {
            checkSpaceBeforeRun(spaceRequest, logger, freeSpace);
            result = converter->convertGames();
        } catch (const std::exception& e) {
            result.outcome = RunResult::Outcome::Aborted;
            result.abortReason = e.what();
        } catch (...) {
            result.outcome = RunResult::Outcome::Aborted;
            result.abortReason = "an unknown failure";
        }
        converter.reset();
        QMetaObject::invokeMethod(
            this, [this, id, result = std::move(result)] { workerDone(id, result); }, Qt::QueuedConnection);
    });
    run_ = std::move(run);
    progressSent_ = 0;
    progressTimer_.start();
}

void ConversionRunner::workerDone(unsigned runId, const RunResult& result) {
    const bool aborted = result.outcome == RunResult::Outcome::Aborted;
    if (aborted) emit failed(qs(result.abortReason));
    if (!run_ || run_->id != runId) return;
    if (run_->thread.joinable()) run_->thread.join();
    progressTimer_.stop();
    sendProgress(); // where the run ended
    run_.reset();
    emit ended(result);
}

std::vector<std::string> gamesDone(const RunResult& result) {
    std::vector<std::string> done;
    for (const GameOutcome& game : result.games)
        if (game.state == GameOutcome::State::converted || game.state == GameOutcome::State::skipped)
            done.push_back(game.longName);
    return done;
}

} // namespace zub::ui
