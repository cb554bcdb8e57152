/*
 * Takes log lines from any thread and passes them to a queue, an optional run log file, and either
 * a printer function or an output stream. log, warn, error, summary and detail all end in write,
 * which first offers the line to the HeldLines the current thread has in scope, if any. Held lines
 * come back through write when released, with the time they were first logged. The queue and the
 * outputs have a mutex each, locked one after the other and not nested, so a reader emptying the
 * queue does not wait for slow output.
 */
#include "base/logger.h"

#include "base/platform.h"
#include "base/utf8path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace zub {

namespace {

// The held lines of the work this thread is doing, if any.
thread_local HeldLines* heldHere = nullptr;

// Strips line feeds only: "a\r\n" becomes "a\r". The result is a view into the argument and must
// not outlive it.
std::string_view withoutTrailingLineFeeds(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

// Compares plain characters, so the locale plays no part and bytes of UTF-8 text, negative where
// char is signed, simply count as not blank.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

// Info shares the final return with values outside the enumeration, so there is a name for any
// input.
std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Info: break;
    }
    return "INFO";
}

std::ostream& operator<<(std::ostream& out, LogLevel level) { return out << levelName(level); }

Logger::Logger() : out_(std::cout) {}
// The stream is held by reference and may still be flushed by the destructor, so it must outlive
// the logger.
Logger::Logger(std::ostream& out) : out_(out) {}

Logger::~Logger() {
    const std::lock_guard lock(printMutex_);
    // Only file printing leaves lines unflushed; otherwise write has flushed after each line.
    if (printingToFile_) out_.flush();
    if (runLog_.is_open()) runLog_.flush();
}

// Line feeds go first, then carriage returns at both ends: "\rdone\r\n" becomes "done". The order
// matters, as "done\n\r" keeps its line feed.
std::string Logger::cleanMessage(std::string_view message) {
    std::string_view text = withoutTrailingLineFeeds(message);
    while (!text.empty() && text.front() == '\r') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::string(text);
}

// Removes every match of \x1B(?:[@-Z\\-_]|\[[0-?]*[ -/]*[@-~]), scanning left to right like a
// regular expression search would.
std::string Logger::removeEscapeSequences(std::string_view line) {
    std::string result;
    result.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        // An escape character at the very end has nothing to introduce and is copied like ordinary
        // text.
        if (line[i] != '\x1B' || i + 1 >= line.size()) {
            result += line[i++];
            continue;
        }
        const auto next = static_cast<unsigned char>(line[i + 1]);
        // Two-character sequences. 0x5B, "[", is left out of the ranges because it opens the
        // longer form handled below.
        if ((next >= 0x40 && next <= 0x5A) || (next >= 0x5C && next <= 0x5F)) {
            i += 2;
            continue;
        }
        if (next == '[') {
            // Skips parameter bytes, then intermediate bytes, and needs one final byte. In
            // "\x1B[31mred", j passes "31", finds "m" and the scan resumes at "red".
            size_t j = i + 2;
            while (j < line.size() && static_cast<unsigned char>(line[j]) >= 0x30 &&
                   static_cast<unsigned char>(line[j]) <= 0x3F)
                ++j;
            while (j < line.size() && static_cast<unsigned char>(line[j]) >= 0x20 &&
                   static_cast<unsigned char>(line[j]) <= 0x2F)
                ++j;
            if (j < line.size() && static_cast<unsigned char>(line[j]) >= 0x40 &&
                static_cast<unsigned char>(line[j]) <= 0x7E) {
                i = j + 1;
                continue;
            }
        }
        // An incomplete or unknown sequence loses nothing: the escape character is copied and the
        // scan goes on with the byte after it.
        result += line[i++];
    }
    return result;
}

std::string Logger::marked(LogLevel level, std::string_view message, Gap gap) {
    // A message that is empty or all spaces gives npos, which min cuts to its length, so the
    // marker goes at the end and both substr calls stay in range.
    const size_t indent = std::min(message.find_first_not_of(' '), message.size());
    std::string text(message.substr(0, indent));
    text += '<';
    text += levelName(level);
    text += '>';
    if (gap == Gap::blank) text += ' ';
    text += message.substr(indent);
    return text;
}

void Logger::warn(std::string_view message, Gap gap) { log(marked(LogLevel::Warning, message, gap), LogLevel::Warning); }

void Logger::error(std::string_view message, Gap gap) { log(marked(LogLevel::Error, message, gap), LogLevel::Error); }

void Logger::log(std::string_view message, LogLevel level, bool replaceLine) {
    write(message, level, replaceLine, Kind::ordinary);
}

void Logger::summary(std::string_view message, LogLevel level) { write(message, level, false, Kind::summary); }

void Logger::detail(std::string_view message) { write(message, LogLevel::Info, false, Kind::detail); }

void Logger::write(std::string_view message, LogLevel level, bool replaceLine, Kind kind,
                   std::optional<std::chrono::steady_clock::time_point> logged) {
    // A true answer means the line is stored or dropped, so it reaches neither the queue nor any
    // output for now.
    if (heldHere && heldHere->hold(*this, message, level, replaceLine, kind)) return;
    if (kind != Kind::detail) {
        std::lock_guard lock(queueMutex_);
        log_queue.push_back(Entry{level, replaceLine, cleanMessage(message)});
    }
    const std::string_view text = withoutTrailingLineFeeds(message);
    std::lock_guard lock(printMutex_);
    // Progress lines that rewrite themselves are left out of the file.
    if (runLog_.is_open() && !replaceLine) {
        runLog_ << text << '\n';
        // A run logs tens of thousands of lines: the file gets them at least every tenth of a
        // second, and a warning, an error or a summary line at once, rather than a write for every line.
        if (dueForWriting(runLogWritten_, level, kind)) runLog_.flush();
    }
    if (printer_) {
        // text points into the caller's message, so a printer that keeps the line beyond this call
        // must copy it.
        printer_(PrintedLine{text, level, kind == Kind::summary, kind == Kind::detail, replaceLine,
                             logged.value_or(std::chrono::steady_clock::now())});
        return;
    }
    bool printed = true;
    switch (verbosity_) {
    case Verbosity::quiet: printed = level != LogLevel::Info || kind == Kind::summary; break;
    case Verbosity::normal: printed = kind != Kind::detail; break;
    case Verbosity::verbose: break;
    }
    if (!printed) return;
    const char* colour = nullptr;
    if (colour_) {
        if (level == LogLevel::Error)
            colour = "\x1B[31m";
        else if (level == LogLevel::Warning)
            colour = "\x1B[33m";
        else if (kind == Kind::summary)
            colour = "\x1B[1m";
    }
    if (colour)
        out_ << colour << text << "\x1B[0m";
    else
        out_ << text;
    // A carriage return leaves the cursor on the same line, so the next line printed overwrites
    // this one.
    out_ << (replaceLine ? '\r' : '\n');
    if (!printingToFile_ || dueForWriting(printed_, level, kind)) out_.flush();
}

// written is the flush time of one output, so the run log and the printed stream are timed apart.
// After a flush at 0 ms, an Info line at 40 ms waits and one at 120 ms flushes both; a warning at
// 50 ms would flush at once and restart the count.
bool Logger::dueForWriting(std::chrono::steady_clock::time_point& written, LogLevel level, Kind kind) {
    const auto now = std::chrono::steady_clock::now();
    if (level == LogLevel::Info && kind != Kind::summary && now - written < std::chrono::milliseconds(100))
        return false;
    written = now;
    return true;
}

void Logger::setPrinter(Printer printer) {
    std::lock_guard lock(printMutex_);
    printer_ = std::move(printer);
}

void Logger::setPrinting(Verbosity verbosity, bool colour, bool toFile) {
    std::lock_guard lock(printMutex_);
    verbosity_ = verbosity;
    colour_ = colour;
    // Lines may still be waiting in the buffer, and once the flag is false the destructor no
    // longer flushes them.
    if (printingToFile_ && !toFile) out_.flush();
    printingToFile_ = toFile;
}

namespace {

constexpr std::string_view runLogPrefix = "zubconverter-";
constexpr std::string_view runLogSuffix = ".log";

bool isRunLogName(const std::string& name) {
    // The length test demands at least one character between prefix and suffix, so
    // "zubconverter-.log" is not taken for a run log. What stands there is not checked to be a
    // date.
    return name.size() > runLogPrefix.size() + runLogSuffix.size() && name.starts_with(runLogPrefix) &&
           name.ends_with(runLogSuffix);
}

// Removes the oldest run logs of the folder beyond `kept` (the names sort by their time); other
// files are never touched.
void pruneRunLogs(const std::filesystem::path& folder, std::size_t kept) {
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && isRunLogName(utf8Of(it->path().filename()))) logs.push_back(it->path());
    if (logs.size() <= kept) return;
    std::sort(logs.begin(), logs.end());
    // Written as i + kept to keep unsigned arithmetic from wrapping. With 103 logs and 100 kept,
    // indexes 0 to 2 are removed. A file that cannot be removed is passed over.
    for (size_t i = 0; i + kept < logs.size(); ++i) std::filesystem::remove(logs[i], ec);
}

} // namespace

std::optional<std::filesystem::path> Logger::startRunLog(const std::filesystem::path& folder) {
    // Also resets runLogFile_, so that finding it set after the loop means this call opened a
    // file.
    stopRunLog();
    std::string failure;
    try {
        std::filesystem::create_directories(folder);
        const std::time_t now = std::time(nullptr);
        const std::tm local = localTimeOf(now);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
        for (int n = 1; n < 1000; ++n) {
            std::string name = std::string(runLogPrefix) + stamp;
            if (n > 1) {
                name += '-';
                name += std::to_string(n);
            }
            name += runLogSuffix;
            const std::filesystem::path file = folder / pathOfUtf8(name);
            // Made only when absent, so two runs in the same second keep a file each.
            std::FILE* made = openNewFile(file);
            if (!made) {
                // Only a taken name leads to another try, with "-2", "-3" and so on up to "-999";
                // any other error would meet the next name too and ends the loop.
                if (errno == EEXIST) continue;
                failure = std::strerror(errno);
                break;
            }
            // Creating the file has claimed the name; it is closed here and opened again for
            // appending through the stream that write uses.
            std::fclose(made);
            std::lock_guard lock(printMutex_);
            runLog_.open(file, std::ios::binary | std::ios::app);
            if (!runLog_) {
                failure = "cannot open it";
                break;
            }
            runLogFile_ = file;
            break;
        }
        if (runLogFile_) {
            // Runs after the new file exists, so that file counts among those kept.
            pruneRunLogs(folder, keptRunLogs);
            return runLogFile_;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Must be called without printMutex_, which write locks itself; the guard above ended with the
    // loop body. failure is still empty when all 999 names were taken.
    warn("No run log is written into " + utf8Of(folder) + ": " + (failure.empty() ? "no free name" : failure));
    return std::nullopt;
}

void Logger::stopRunLog() {
    std::lock_guard lock(printMutex_);
    if (runLog_.is_open()) runLog_.close();
    runLogFile_.reset();
}

std::optional<std::filesystem::path> Logger::runLog() const {
    std::lock_guard lock(printMutex_);
    return runLogFile_;
}

// Items are joined by blanks: "Games" with "a" and "b" logs "Games: a b". An empty list logs just
// "Games: ".
void Logger::logList(std::string_view description, const std::vector<std::string>& items, LogLevel level) {
    std::string text(description);
    text += ": ";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ' ';
        text += items[i];
    }
    log(text, level);
}

void Logger::logProcess(ChildProcess& process) {
    const std::vector<std::string> errorLines =
        process.readLines([this](const std::string& rawLine) {
            std::string_view trimmed = trim(rawLine);
            if (trimmed.empty()) return;
            const std::string line = removeEscapeSequences(trimmed);
            // A line in square brackets, such as "[ 40%]", is taken as progress and rewrites
            // itself. The size test also guards front and back, since a line made only of escape
            // sequences is empty by now.
            const bool progress = line.size() >= 2 && line.front() == '[' && line.back() == ']';
            log("    " + line, LogLevel::Info, progress);
        });
    for (const std::string& line : errorLines) log("  " + line, LogLevel::Error);
    process.wait();
}

std::optional<Logger::Entry> Logger::takeEntry() {
    std::lock_guard lock(queueMutex_);
    if (log_queue.empty()) return std::nullopt;
    Entry entry = std::move(log_queue.front());
    log_queue.pop_front();
    return entry;
}

std::vector<Logger::Entry> Logger::takeAll() {
    std::lock_guard lock(queueMutex_);
    std::vector<Entry> entries(std::make_move_iterator(log_queue.begin()),
                               std::make_move_iterator(log_queue.end()));
    // The moved-from entries are still in the queue and must be cleared under the same lock, or
    // the reader would get them again as empty messages.
    log_queue.clear();
    return entries;
}

HeldLines::HeldLines(Logger& logger, bool holding) : logger_(logger), holding_(holding) {}

// Lines for another logger are refused, so they are written at once. A progress line is dropped,
// yet the answer is true so that write does not print it.
bool HeldLines::hold(const Logger& logger, std::string_view message, LogLevel level, bool replaceLine,
                     Logger::Kind kind) {
    if (&logger != &logger_) return false;
    std::lock_guard lock(mutex_);
    if (!holding_) return false;
    if (!replaceLine) lines_.push_back(Line{std::string(message), level, kind, std::chrono::steady_clock::now()});
    return true;
}

// Call it on a thread where no Scope names these lines: write would come back to hold, which locks
// the same mutex again. Holding that mutex throughout makes other threads wait in hold until the
// old lines are out. They hold no logger lock there, so the two cannot block each other.
void HeldLines::release() {
    // Lines logged meanwhile wait for the held ones: they come after them.
    std::lock_guard lock(mutex_);
    if (!holding_) return;
    for (const Line& line : lines_) logger_.write(line.message, line.level, false, line.kind, line.logged);
    lines_.clear();
    lines_.shrink_to_fit();
    holding_ = false;
}

// The pointer belongs to the current thread: threads started inside a scope do not inherit it, and
// a scope must end on the thread that opened it. Scopes may nest, the inner one restoring the
// outer, so they must end in reverse order.
HeldLines::Scope::Scope(HeldLines& lines) : previous_(heldHere) { heldHere = &lines; }

HeldLines::Scope::~Scope() { heldHere = previous_; }

} // namespace zub
