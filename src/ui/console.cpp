#include "console.h"

#include "uitext.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace zub::ui {

namespace {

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
    setFontSize(fontSize);
    logTest_->setMinimumHeight(linesHeight(minimumLines));
    logTest_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(logTest_);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setFormat("game %v of %m");
    progressBar_->setTextVisible(true);
    progressBar_->hide();
    layout->addWidget(progressBar_);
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
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (msg.replaceLine && isProgressLine(document->lastBlock().text())) {
        const QTextBlock last = document->lastBlock();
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

void Console::showProgress(int counter, int total) {
    progressBar_->setRange(0, total);
    progressBar_->setValue(counter);
    progressBar_->show();
}

void Console::hideProgress() { progressBar_->hide(); }

} // namespace zub::ui
