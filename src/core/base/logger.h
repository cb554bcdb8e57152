#pragma once

#include <deque>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class ChildProcess;

// The one reporting channel of the program: every message is printed at once and queued for the
// window's console. Producers may log from any thread; the window is the queue's only reader.
class Logger {
public:
    static constexpr std::string_view ERROR = "ERROR";
    static constexpr std::string_view WARNING = "WARNING";
    static constexpr std::string_view INFO = "INFO";

    struct Entry {
        std::string level;
        bool replaceLine = false;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    // Lines are printed to `out` (standard output by default).
    Logger();
    explicit Logger(std::ostream& out);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(std::string_view message, std::string_view level = INFO, bool replaceLine = false);
    void logList(std::string_view description, const std::vector<std::string>& items,
                 std::string_view level = INFO);
    // Logs a started child's output until both streams end, then waits for it to exit. Standard
    // error is drained while standard output is read and logged after it.
    void logProcess(ChildProcess& process);

    // Consumer side of the queue.
    std::optional<Entry> takeEntry();
    std::vector<Entry> takeAll();

    // The text a console line shows for a message, and the ECMA-48 cleaning of child output.
    static std::string cleanMessage(std::string_view message);
    static std::string removeEscapeSequences(std::string_view line);

private:
    std::ostream& out_;
    std::mutex printMutex_;
    std::mutex queueMutex_;
    std::deque<Entry> log_queue;
};

} // namespace zub
