#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class ChildProcess;
class HeldLines;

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

    // A line on its way to the printed stream, for a front end that prints lines its own way.
    struct PrintedLine {
        std::string_view text; // the message without its trailing line feeds, uncoloured
        LogLevel level = LogLevel::Info;
        bool summary = false; // a line of the run's result (summary())
        bool detail = false;  // a detail line (detail())
        bool replaceLine = false;
        // When it was logged: a line held back while an earlier game's lines came out keeps the
        // time it was logged at, not the time it is written.
        std::chrono::steady_clock::time_point logged;
    };
    using Printer = std::function<void(const PrintedLine&)>;

    // Lines are printed to `out` (standard output by default).
    Logger();
    explicit Logger(std::ostream& out);
    // Writes out what is still held for the printed stream and the run log.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(std::string_view message, LogLevel level = LogLevel::Info, bool replaceLine = false);
    // A line of a run's result: printed even when quiet.
    void summary(std::string_view message, LogLevel level = LogLevel::Info);
    // A line that only verbose printing shows and the run log keeps; the window's queue does not get it.
    void detail(std::string_view message);

    // What the printed stream shows, and whether its warnings, errors and summary lines are coloured
    // (ECMA-48 colours, for a terminal). The queue and the run log get every line, uncoloured.
    // With `toFile` (the stream writes to a file that nobody reads line by line), it is written out
    // as the run log is: a warning, an error or a summary line at once, other lines at least every
    // tenth of a second; otherwise after every line.
    void setPrinting(Verbosity verbosity, bool colour, bool toFile = false);
    // From now on every line, whatever the verbosity, goes to `printer` instead of the printed
    // stream, which then decides what to print and how; the queue and the run log get every line
    // as before. The printer is called one line at a time, in the order the lines are written,
    // with the logger's lock held: it must not log. An empty printer prints to the stream again.
    void setPrinter(Printer printer);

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
    friend class HeldLines;
    enum class Kind { ordinary, summary, detail };
    // `logged`: when a held line was logged; now when absent.
    void write(std::string_view message, LogLevel level, bool replaceLine, Kind kind,
               std::optional<std::chrono::steady_clock::time_point> logged = std::nullopt);
    // Whether a line of this level and kind is to be flushed, the last flush being at `written`
    // (then set to now); the caller holds printMutex_.
    static bool dueForWriting(std::chrono::steady_clock::time_point& written, LogLevel level, Kind kind);

    std::ostream& out_;
    Verbosity verbosity_ = Verbosity::normal;
    bool colour_ = false;
    bool printingToFile_ = false;
    Printer printer_;
    std::chrono::steady_clock::time_point printed_; // when the printed stream was last flushed
    std::ofstream runLog_;
    std::chrono::steady_clock::time_point runLogWritten_; // when the run log was last flushed
    std::optional<std::filesystem::path> runLogFile_;
    mutable std::mutex printMutex_;
    std::mutex queueMutex_;
    std::deque<Entry> log_queue;
};

// The lines of one piece of work that runs beside others (a game converted while other games are):
// held back while an earlier piece's lines are still coming, then written together, so that each
// piece's lines come out in one block and in the pieces' order. What a thread logs to the logger
// goes through the lines named by a Scope alive on that thread.
class HeldLines {
public:
    // Lines are held from the start when `holding`; otherwise they go straight to the logger.
    HeldLines(Logger& logger, bool holding);
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    // Writes the held lines to the logger, in their order, and lets later ones go straight through.
    // Lines that rewrite themselves (progress) are not held: they are dropped while holding.
    void release();

    class Scope {
    public:
        explicit Scope(HeldLines& lines);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HeldLines* previous_;
    };

private:
    friend class Logger;
    struct Line {
        std::string message;
        LogLevel level;
        Logger::Kind kind;
        std::chrono::steady_clock::time_point logged;
    };
    // Answers whether the line was held (or dropped); false: the logger writes it now.
    bool hold(const Logger& logger, std::string_view message, LogLevel level, bool replaceLine, Logger::Kind kind);

    Logger& logger_;
    std::mutex mutex_;
    bool holding_;
    std::vector<Line> lines_;
};

} // namespace zub
