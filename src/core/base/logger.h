#pragma once

#include <deque>
#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class ChildProcess;

// How serious a logged message is.
enum class LogLevel { Info, Warning, Error };

// How much of the log is printed: quiet prints warnings, errors and summary lines only; verbose
// adds the detail lines.
enum class Verbosity { quiet, normal, verbose };

// The level's name, "INFO", "WARNING" or "ERROR": the window styles a console line by it.
std::string_view levelName(LogLevel level);
std::ostream& operator<<(std::ostream& out, LogLevel level);

// The one reporting channel of the program: every message is printed at once and queued for the
// window's console. Producers may log from any thread; the window is the queue's only reader.
class Logger {
public:
    // Whether a marker is followed by a blank before the rest of the line.
    enum class Gap { blank, none };

    struct Entry {
        LogLevel level = LogLevel::Info;
        bool replaceLine = false;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    // Lines are printed to `out` (standard output by default).
    Logger();
    explicit Logger(std::ostream& out);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(std::string_view message, LogLevel level = LogLevel::Info, bool replaceLine = false);
    // A line of a run's result: printed even when quiet.
    void summary(std::string_view message, LogLevel level = LogLevel::Info);
    // A line that only verbose printing shows and the run log keeps; the window's queue does not get it.
    void detail(std::string_view message);

    // What the printed stream shows, and whether its warnings, errors and summary lines are coloured
    // (ECMA-48 colours, for a terminal). The queue and the run log get every line, uncoloured.
    void setPrinting(Verbosity verbosity, bool colour);

    // Starts a run log: every line from now on, whatever is printed, also goes to a new file
    // "zubconverter-<date>-<time>.log" of `folder` (created if need be), named from the local time
    // and made unique. The oldest run logs beyond the last 100 are removed. Answers the file; when it
    // cannot be made, a warning says why and the run goes on without one.
    std::optional<std::filesystem::path> startRunLog(const std::filesystem::path& folder);
    // Ends the run log; later lines go to the printed stream and the queue only.
    void stopRunLog();
    // The file of the run log in progress.
    std::optional<std::filesystem::path> runLog() const;
    void logList(std::string_view description, const std::vector<std::string>& items,
                 LogLevel level = LogLevel::Info);
    // A line that reports a problem, at its level: the level's marker ("<WARNING>", "<ERROR>")
    // goes after the message's indentation, so warn("  x not found") logs "  <WARNING> x not found".
    void warn(std::string_view message, Gap gap = Gap::blank);
    void error(std::string_view message, Gap gap = Gap::blank);
    // The message with the level's marker after its indentation, as warn and error log it.
    static std::string marked(LogLevel level, std::string_view message, Gap gap = Gap::blank);
    // Logs a started child's output until both streams end, then waits for it to exit. Standard
    // error is drained while standard output is read and logged after it.
    void logProcess(ChildProcess& process);

    // Consumer side of the queue.
    std::optional<Entry> takeEntry();
    std::vector<Entry> takeAll();

    // The text a console line shows for a message, and the ECMA-48 cleaning of child output.
    static std::string cleanMessage(std::string_view message);
    static std::string removeEscapeSequences(std::string_view line);

    // How many run logs a folder keeps.
    static constexpr std::size_t keptRunLogs = 100;

private:
    enum class Kind { ordinary, summary, detail };
    void write(std::string_view message, LogLevel level, bool replaceLine, Kind kind);

    std::ostream& out_;
    Verbosity verbosity_ = Verbosity::normal;
    bool colour_ = false;
    std::ofstream runLog_;
    std::optional<std::filesystem::path> runLogFile_;
    mutable std::mutex printMutex_;
    std::mutex queueMutex_;
    std::deque<Entry> log_queue;
};

} // namespace zub
