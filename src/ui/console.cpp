/*
 * Moves entries from the logger's queue into a read-only text area and shows how far a run has
 * come. A timer calls updateConsoleFromQueue, which passes each entry to writeToConsole, where old
 * lines are trimmed before the new one is added. The timer is made stopped, so nothing arrives
 * until startPolling or a direct call. showProgress and hideProgress share the run clock and the
 * time estimate, so hideProgress has to come between two runs to clear both.
 */
#include "console.h"

#include "uitext.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace zub::ui {

namespace {

// Goes by the text alone: four spaces and an opening bracket at the start, a closing bracket at
// the very end. A change to how progress entries are written has to be made here too.
bool isProgressLine(const QString& line) { return line.startsWith("    [") && line.endsWith("]"); }

} // namespace

Console::Console(Logger& logger, int fontSize, QWidget* parent) : QWidget(parent), logger_(logger) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(3);
    logTest_ = new QPlainTextEdit(this);
    logTest_->setObjectName("logTest");
    logTest_->setReadOnly(true);
    logTest_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logTest_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    logTest_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logTest_->setStyleSheet("QPlainTextEdit { background: black; color: yellow; }");
    // Comes before linesHeight, which measures the font the text area has at that moment.
    setFontSize(fontSize);
    logTest_->setMinimumHeight(linesHeight(minimumLines));
    logTest_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(logTest_);
    auto* progressRow = new QHBoxLayout;
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setRange(0, progressSteps);
    progressBar_->setFormat("%p%");
    progressBar_->setTextVisible(true);
    progressBar_->setFixedWidth(160);
    progressBar_->hide();
    progressRow->addWidget(progressBar_);
    progressText_ = new QLabel(this);
    progressText_->setObjectName("progressText");
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long title never widens the window
    progressText_->hide();
    progressRow->addWidget(progressText_, 1);
    layout->addLayout(progressRow);
    timer_ = new QTimer(this);
    timer_->setInterval(pollIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { updateConsoleFromQueue(); });
}

int Console::linesHeight(int lines) const {
    return QFontMetrics(logTest_->font()).lineSpacing() * lines + 2 * logTest_->frameWidth() + 8;
}

void Console::startPolling() { timer_->start(); }

void Console::stopPolling() { timer_->stop(); }

void Console::setFontSize(int size) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(size);
    logTest_->setFont(fixed);
}

void Console::updateConsoleFromQueue() {
    while (std::optional<Logger::Entry> entry = logger_.takeEntry()) writeToConsole(*entry);
}

void Console::writeToConsole(const Logger::Entry& msg) {
    QTextDocument* document = logTest_->document();
    QTextCursor cursor(document);
    // Keep the last lines only; a message of several lines may have gone past the limit.
    while (document->blockCount() >= consoleLines) {
        // Each pass removes the first block with its line break: 24 blocks become 23, and the new
        // line makes 24 again. The limit must stay above 1, since a lone block has no next one to
        // select up to and the loop would not end.
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (msg.replaceLine && isProgressLine(document->lastBlock().text())) {
        const QTextBlock last = document->lastBlock();
        // Starts one character early to take the line break before the last block too; otherwise
        // the newline inserted below would leave an empty line.
        cursor.setPosition(last.blockNumber() > 0 ? last.position() - 1 : 0);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty()) cursor.insertText("\n");
    QTextCharFormat format;
    if (msg.level == LogLevel::Error)
        format.setForeground(QColor("red"));
    else if (msg.level == LogLevel::Warning)
        format.setForeground(QColor("orange"));
    else
        format.setForeground(QColor("yellow"));
    format.setBackground(QColor("black"));
    cursor.insertText(qs(msg.message), format);
    logTest_->verticalScrollBar()->setValue(logTest_->verticalScrollBar()->maximum());
}

void Console::showProgress(const RunProgress& progress) {
    if (!runClock_.isValid()) runClock_.start();
    const double seconds = static_cast<double>(runClock_.elapsed()) / 1000;
    timeLeft_.note(seconds, progress.bytesDone);
    int value = 0;
    if (progress.bytesTotal > 0) {
        const std::uint64_t done = std::min(progress.bytesDone, progress.bytesTotal);
        // Floating point keeps the product from overflowing 64 bits. With 2 of 8 gigabytes done
        // the value is 250.
        value = static_cast<int>(static_cast<long double>(done) * progressSteps / static_cast<long double>(progress.bytesTotal));
    } else if (progress.total > 0) {
        // Nothing to weigh the games by: they count alike, a game once it is over.
        const bool over = progress.step == RunStep::finishing;
        // Game 3 of 10 gives 2 * 1000 / 10 = 200 while it runs and 300 once it is finishing.
        value = (over ? progress.total : progress.counter - 1) * progressSteps / progress.total;
    }
    const std::optional<double> left = progress.bytesTotal > 0 ? timeLeft_.secondsLeft(progress.bytesTotal) : std::nullopt;
    progressText_->setText(qs(describeRunProgress(progress, left)));
    // Within a run the bar never moves back. reset() in hideProgress puts the value below the
    // range, so the next run starts from its own first value.
    progressBar_->setValue(std::max(progressBar_->value(), value));
    progressBar_->show();
    progressText_->show();
}

void Console::hideProgress() {
    progressBar_->hide();
    progressText_->hide();
    progressBar_->reset();
    progressText_->clear();
    runClock_.invalidate();
    timeLeft_.reset();
}

} // namespace zub::ui
