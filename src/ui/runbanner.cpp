/*
 * Sums up an ended run in a sentence and shows it on a coloured strip with buttons for what to do
 * next. showRun() stores the output folder and log path, then sets text, colour and visible
 * buttons anew, so one banner serves run after run. The buttons open nothing themselves: they emit
 * signals with paths built from the stored ones, and the receiver acts on them.
 */
#include "runbanner.h"

#include "uitext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace fs = std::filesystem;

namespace zub::ui {

std::string runEndText(const RunResult& result) {
    const int failed = static_cast<int>(result.failures.size());
    const int requested = static_cast<int>(result.games.size());
    // Holds for a finished run with nothing at all to count; a stopped run with zeros still gets
    // its counts, as "Conversion stopped: 0 converted, 0 already converted, 0 failed".
    if (result.outcome == RunResult::Outcome::Finished && requested == 0 && result.converted == 0 &&
        result.skipped == 0 && failed == 0)
        return "Nothing was converted: no game was selected";
    std::string text;
    switch (result.outcome) {
    case RunResult::Outcome::Finished: text = "Conversion finished: "; break;
    case RunResult::Outcome::Stopped: text = "Conversion stopped: "; break;
    case RunResult::Outcome::Aborted: text = "Conversion ended by a failure: "; break;
    }
    text += std::to_string(result.converted) + " converted, " + std::to_string(result.skipped) +
            " already converted, " + std::to_string(failed) + " failed";
    if (result.notReached > 0) text += ", " + std::to_string(result.notReached) + " not reached";
    if (result.outcome == RunResult::Outcome::Aborted && !result.abortReason.empty())
        text += ". " + result.abortReason;
    return text;
}

RunBanner::RunBanner(QWidget* parent) : QFrame(parent) {
    setObjectName("runBanner");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    text_ = new QLabel(this);
    text_->setObjectName("runBannerText");
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_, 1);
    auto button = [this, layout](const char* name, const QString& caption) {
        auto* made = new QPushButton(caption, this);
        made->setObjectName(name);
        made->setAutoDefault(false);
        layout->addWidget(made);
        return made;
    };
    openOutput_ = button("openOutputButton", "Open output folder");
    openErrorLog_ = button("openErrorLogButton", "Open error log");
    selectFailed_ = button("selectFailedButton", "Select failed games");
    openLog_ = button("openLogButton", "Open full log");
    close_ = button("closeBannerButton", "Close");
    openOutput_->setToolTip("Shows the output folder in your file manager");
    openErrorLog_->setToolTip("Opens error_log.txt, which says why each failed game failed");
    selectFailed_->setToolTip("Puts the games that failed back into the list of games to convert");
    openLog_->setToolTip("Opens the whole log of this run");
    // outputDir_ is read at the click, so the path is that of the latest showRun(), not the empty
    // one present when connecting.
    connect(openOutput_, &QPushButton::clicked, this, [this] { emit openRequested(outputDir_); });
    connect(openErrorLog_, &QPushButton::clicked, this, [this] { emit openRequested(outputDir_ / "error_log.txt"); });
    connect(selectFailed_, &QPushButton::clicked, this,
            [this] { emit selectFailedRequested(outputDir_ / failedGamesFileName); });
    connect(openLog_, &QPushButton::clicked, this, [this] {
        // runLog_ is empty for a run without a log file, and then must not be dereferenced.
        if (runLog_) emit openRequested(*runLog_);
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    hide();
}

void RunBanner::showRun(const RunResult& result, const fs::path& outputDir, const std::optional<fs::path>& runLog) {
    outputDir_ = outputDir;
    runLog_ = runLog;
    const bool failures = !result.failures.empty();
    const bool aborted = result.outcome == RunResult::Outcome::Aborted;
    text_->setText(qs(runEndText(result)));
    // Green when every game went through, amber with failures or an early stop, red when aborted.
    const char* colour = aborted ? "#f4c7c3" : failures || result.outcome == RunResult::Outcome::Stopped ? "#fce8b2"
                                                                                                         : "#c8e6c9";
    // The background applies to the frame by its object name, and the label text is fixed to black
    // because the pale colours do not follow a dark desktop theme.
    setStyleSheet(QString("QFrame#runBanner { background: %1; } QLabel { color: black; }").arg(colour));
    // These overloads answer false on an error instead of throwing, which hides the button. ec
    // itself is not read.
    std::error_code ec;
    openOutput_->setVisible(fs::is_directory(outputDir, ec));
    // Both conditions count: a log left in the folder by an earlier run does not bring the button
    // up after a run without failures.
    openErrorLog_->setVisible(failures && fs::is_regular_file(outputDir / "error_log.txt", ec));
    selectFailed_->setVisible(failures && fs::is_regular_file(outputDir / failedGamesFileName, ec));
    openLog_->setVisible(runLog.has_value());
    show();
}

} // namespace zub::ui
