#pragma once

// The strip the window shows when a run has ended: what became of the games, and one click to the
// output folder, the error log, the failed games and the run's whole log.

#include "run/converter.h"

#include <QFrame>

#include <filesystem>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace zub::ui {

// "Conversion finished: 12 converted, 3 already converted, 1 failed", with the games not reached
// when the run stopped early, and the reason when it was aborted.
std::string runEndText(const RunResult& result);

class RunBanner : public QFrame {
    Q_OBJECT
public:
    explicit RunBanner(QWidget* parent);

    // Shows the end of a run into `outputDir`; `runLog` is the run's log file, when it has one. The
    // error log and failed-games buttons are shown only when the run left those files.
    void showRun(const RunResult& result, const std::filesystem::path& outputDir,
                 const std::optional<std::filesystem::path>& runLog);

    QLabel* text() const { return text_; }
    QPushButton* openOutputButton() const { return openOutput_; }
    QPushButton* openErrorLogButton() const { return openErrorLog_; }
    QPushButton* selectFailedButton() const { return selectFailed_; }
    QPushButton* openLogButton() const { return openLog_; }
    QPushButton* closeButton() const { return close_; }

signals:
    // A file or folder to show in the desktop's own program.
    void openRequested(const std::filesystem::path& path);
    // The failed-games file to load into the selection.
    void selectFailedRequested(const std::filesystem::path& file);

private:
    QLabel* text_;
    QPushButton* openOutput_;
    QPushButton* openErrorLog_;
    QPushButton* selectFailed_;
    QPushButton* openLog_;
    QPushButton* close_;
    std::filesystem::path outputDir_;
    std::optional<std::filesystem::path> runLog_;
};

} // namespace zub::ui
