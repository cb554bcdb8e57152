#pragma once

// The console under the window: the logger's messages, coloured by level, and the progress of a run.

#include "base/logger.h"

#include <QWidget>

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

    // Game `counter` of `total` is being converted; hidden again when the run ends.
    void showProgress(int counter, int total);
    void hideProgress();

    // The height of the text area showing `lines` lines.
    int linesHeight(int lines) const;

    QPlainTextEdit* text() const { return logTest_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QTimer* timer() const { return timer_; }

private:
    Logger& logger_;
    QPlainTextEdit* logTest_;
    QProgressBar* progressBar_;
    QTimer* timer_;
};

} // namespace zub::ui
