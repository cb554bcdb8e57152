#pragma once

// The console under the window: the logger's messages, coloured by level, and the progress of a run.

#include "base/logger.h"
#include "converters/progresstext.h"
#include "run/conversionrequest.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

namespace zub::ui {

class Console : public QWidget {
    Q_OBJECT
public:
    static constexpr int consoleLines = 24; // lines the console keeps
    static constexpr int shownLines = 22;   // lines it is high when the screen has room
    static constexpr int minimumLines = 5;  // lines it keeps when the window is made small
    static constexpr int pollIntervalMs = 10;

    Console(Logger& logger, int fontSize, QWidget* parent);

    // Polling the logger's queue every pollIntervalMs.
    void startPolling();
    void stopPolling();
    // Writes every entry the logger's queue holds.
    void updateConsoleFromQueue();
    // One entry on a line of its own; a progress entry replaces a progress line before it.
    void writeToConsole(const Logger::Entry& msg);
    void setFontSize(int size);

    // Where a run is: the bar follows its bytes (in steps of 1/progressSteps of the whole), the
    // text beside it names the game, its step, the bytes and, after a few seconds, the time left.
    // Hidden again when the run ends; the next run starts its time anew.
    void showProgress(const RunProgress& progress);
    void hideProgress();
    static constexpr int progressSteps = 1000;

    // The height of the text area showing `lines` lines.
    int linesHeight(int lines) const;

    QPlainTextEdit* text() const { return logTest_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* progressText() const { return progressText_; }
    QTimer* timer() const { return timer_; }

private:
    Logger& logger_;
    QPlainTextEdit* logTest_;
    QProgressBar* progressBar_;
    QLabel* progressText_;
    QElapsedTimer runClock_; // since the run's first progress
    TimeLeftEstimate timeLeft_;
    QTimer* timer_;
};

} // namespace zub::ui
