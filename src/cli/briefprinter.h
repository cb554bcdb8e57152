#pragma once

// What a run prints on the terminal by default: a line per game rather than every step of it.

#include "base/logger.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zub::cli {

// Prints a run's log briefly: one line per game (its position, short and long name, result and
// time), every warning and error (each one of a game begins with the game's short name), and every
// line from the run's first result line on (the summary and what to copy where). Everything else
// (the program's folders, the steps of each game, the post-conversion) stays in the run log; -v
// prints it. Used as the logger's printer.
class BriefPrinter {
public:
    // Colours as the logger's own printing does: errors red, warnings yellow, result lines bold.
    BriefPrinter(std::ostream& out, bool colour);

    // The long names shown beside the games' short names (short name to long name).
    void setLongNames(std::map<std::string, std::string> longNames);

    // Takes one line of the log, as Logger::setPrinter hands it over.
    void print(const Logger::PrintedLine& line);

    // Prints the line of the game whose lines came last, if its end was not seen (a run that
    // ended inside it).
    void finish();

    // The text of a game's time: "0.4 s", "2 min 05 s", "1 h 02 min".
    static std::string durationText(std::chrono::steady_clock::duration duration);

private:
    enum class Result { converted, skipped, failed, stopped };
    struct Game {
        std::string counter; // "5/11"
        std::string name;    // the short name
        std::chrono::steady_clock::time_point started, last;
        Result result = Result::converted;
    };
    enum class Style { plain, warning, error, summary };

    void endGame();
    void emit(std::string_view text, Style style);
    static Style styleOf(const Logger::PrintedLine& line);

    std::mutex mutex_;
    std::ostream& out_;
    bool colour_;
    std::map<std::string, std::string> longNames_;
    std::optional<Game> game_; // the game whose lines are coming
    bool resultSeen_ = false;  // from the first result line on, every line is printed
};

} // namespace zub::cli
