/*
 * Condenses the log of a run to one terminal line per game, plus warnings, errors and the result
 * lines. Each log line enters at print, which holds at most one open game in game_: a start line
 * opens it, the indented lines after it set its result and last time, and the first line that is
 * not indented closes it through endGame. The first summary line sets resultSeen_ for good, and
 * from then on lines pass through ungrouped. The public methods that touch this state lock mutex_;
 * endGame and emit count on the caller holding it.
 */
#include "briefprinter.h"

#include <cstdio>

namespace zub::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Text made up wholly of the given characters gives an empty view; substr would throw on npos.
std::string_view withoutLeading(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool isCounter(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    // A second slash is no digit either, so "5/11" passes while "5/", "/11" and "5/1/2" fail.
    for (size_t i = 0; i < text.size(); ++i)
        if (i != slash && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// The converters begin each game's lines with ">>> 5/11 >>> hello: starting conversion"; answers
// the counter and the short name.
std::optional<std::pair<std::string, std::string>> gameStart(std::string_view text) {
    constexpr std::string_view head = ">>> ", middle = " >>> ", tail = ": starting conversion";
    if (!text.starts_with(head) || !text.ends_with(tail)) return std::nullopt;
    text.remove_prefix(head.size());
    text.remove_suffix(tail.size());
    // For ">>> 5/11 >>> hello: starting conversion" the text is now "5/11 >>> hello": the split is
    // at 4 and the name begins at 4 + 5 = 9.
    const size_t split = text.find(middle);
    if (split == std::string_view::npos || !isCounter(text.substr(0, split))) return std::nullopt;
    return std::pair{std::string(text.substr(0, split)), std::string(text.substr(split + middle.size()))};
}

} // namespace

BriefPrinter::BriefPrinter(std::ostream& out, bool colour) : out_(out), colour_(colour) {}

void BriefPrinter::setLongNames(std::map<std::string, std::string> longNames) {
    const std::lock_guard lock(mutex_);
    longNames_ = std::move(longNames);
}

std::string BriefPrinter::durationText(Clock::duration duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    char text[32];
    // From 59.95 on, one decimal would round to "60.0 s", so such times go to the minutes branch:
    // 59.97 becomes 60 whole seconds, "1 min 00 s".
    if (seconds < 59.95) {
        std::snprintf(text, sizeof text, "%.1f s", seconds < 0 ? 0.0 : seconds);
    } else {
        const long whole = static_cast<long>(seconds + 0.5);
        if (whole < 3600)
            std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
        else
            std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
    }
    return text;
}

BriefPrinter::Style BriefPrinter::styleOf(const Logger::PrintedLine& line) {
    if (line.level == LogLevel::Error) return Style::error;
    if (line.level == LogLevel::Warning) return Style::warning;
    return line.summary ? Style::summary : Style::plain;
}

void BriefPrinter::print(const Logger::PrintedLine& line) {
    const std::lock_guard lock(mutex_);
    // A progress bar rewriting itself has no place among lines that stay.
    if (line.replaceLine) return;
    if (resultSeen_) {
        endGame();
        if (!line.detail) emit(line.text, styleOf(line));
        return;
    }
    // A line may begin with line feeds: blank lines before it.
    const std::string_view body = withoutLeading(line.text, "\n");
    // Line feeds are gone from body already, so a difference in size between body and text means
    // indentation: "\n  step" counts as indented, "\nDone" does not.
    const std::string_view text = withoutLeading(body, " \t");
    if (const auto start = gameStart(line.text)) {
        endGame();
        game_ = Game{start->first, start->second, line.logged, line.logged};
        return;
    }
    // A game's own lines are indented (or empty); the first line that is not ends it.
    const bool indented = text.empty() || text.size() != body.size();
    if (game_ && indented) {
        game_->last = line.logged;
        // The result is read from the wording of the log, so these texts must stay in step with
        // the lines that the converters log; a game with no match counts as converted.
        if (line.level == LogLevel::Error && text.starts_with("Error while converting game "))
            game_->result = Result::failed;
        else if (text.starts_with("already converted in output folder"))
            game_->result = Result::skipped;
        else if (line.level == LogLevel::Warning && text.starts_with("The run was "))
            game_->result = Result::stopped;
        if (line.level != LogLevel::Info) emit(game_->name + ": " + std::string(text), styleOf(line));
        return;
    }
    // The open game's line comes out before the line that ended it.
    endGame();
    if (line.summary) resultSeen_ = true;
    if (line.summary || line.level != LogLevel::Info) emit(line.text, styleOf(line));
}

void BriefPrinter::finish() {
    const std::lock_guard lock(mutex_);
    endGame();
}

void BriefPrinter::endGame() {
    if (!game_) return;
    std::string text = game_->counter + " " + game_->name;
    if (const auto found = longNames_.find(game_->name); found != longNames_.end() && found->second != game_->name)
        text += " \"" + found->second + "\"";
    text += ": ";
    switch (game_->result) {
    case Result::converted: text += "converted"; break;
    case Result::skipped: text += "skipped as already converted (--force converts it again)"; break;
    case Result::failed: text += "failed"; break;
    case Result::stopped: text += "given up as the run was stopped"; break;
    }
    text += " (" + durationText(game_->last - game_->started) + ")";
    // Read before reset(), which destroys the game.
    const bool failed = game_->result == Result::failed;
    game_.reset();
    emit(text, failed ? Style::error : Style::plain);
}

void BriefPrinter::emit(std::string_view text, Style style) {
    const char* colour = nullptr;
    if (colour_) {
        switch (style) {
        case Style::error: colour = "\x1B[31m"; break;
        case Style::warning: colour = "\x1B[33m"; break;
        case Style::summary: colour = "\x1B[1m"; break;
        case Style::plain: break;
        }
    }
    if (colour)
        out_ << colour << text << "\x1B[0m\n";
    else
        out_ << text << '\n';
    out_.flush();
}

} // namespace zub::cli
