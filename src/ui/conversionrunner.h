#pragma once

// One conversion at a time on a worker thread. The runner hands the converter's progress and the
// run's result back to the GUI thread as signals.

#include "run/conversionrequest.h"
#include "converters/plan.h"
#include "run/converter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zub::ui {

class ConversionRunner : public QObject {
    Q_OBJECT
public:
    explicit ConversionRunner(QObject* parent = nullptr);
    // Asks a run in progress to stop after its current game and waits for it.
    ~ConversionRunner() override;
    ConversionRunner(const ConversionRunner&) = delete;
    ConversionRunner& operator=(const ConversionRunner&) = delete;

    // Makes the converter of the request and starts it on a new worker thread, after the check of
    // the output volume's free space. Throws, with nothing started, when the converter cannot be
    // made. A finished earlier run is joined first.
    void start(ConversionRequest request, FreeSpaceSource freeSpace);

    // True from start until the worker has ended and `ended` has been handled.
    bool running() const { return run_ != nullptr; }
    // Asks the run to stop before its next game.
    void requestStop();

    // The most signals `progressed` sends in a second.
    static constexpr int progressPerSecond = 10;

signals:
    // Each report of the converter as it is made, on the worker thread, before the run looks
    // whether it is to stop: a receiver connected directly sees every report of the run (the
    // window's bar follows `progressed`, which samples them).
    void reported(const zub::RunProgress& progress);
    // Where the run is: the latest progress the converter reported, at most progressPerSecond
    // times a second, and the last one before `ended`.
    void progressed(const zub::RunProgress& progress);
    // Something outside the games ended a run: `failure` names it.
    void failed(const QString& failure);
    // The worker of the current run is done: how the run ended (aborted, stopped or finished) and
    // what became of its games.
    void ended(const zub::RunResult& result);

private:
    struct Run;
    void workerDone(unsigned runId, const RunResult& result);
    // Sends the run's latest progress when it has changed since the last sent.
    void sendProgress();

    std::unique_ptr<Run> run_;
    unsigned runCounter_ = 0;
    QTimer progressTimer_;
    std::uint64_t progressSent_ = 0; // the number of the last report sent
};

// The games a run is done with, by the long names of the request: those it converted and those an
// earlier run had converted. The games that failed or that it never reached are not among them.
std::vector<std::string> gamesDone(const RunResult& result);

} // namespace zub::ui
