#include "base/logger.h"

#include "base/platform.h"

#include <algorithm>
#include <iostream>

namespace zub {

namespace {

std::string_view withoutTrailingLineFeeds(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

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
Logger::Logger(std::ostream& out) : out_(out) {}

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
        if (line[i] != '\x1B' || i + 1 >= line.size()) {
            result += line[i++];
            continue;
        }
        const auto next = static_cast<unsigned char>(line[i + 1]);
        if ((next >= 0x40 && next <= 0x5A) || (next >= 0x5C && next <= 0x5F)) {
            i += 2;
            continue;
        }
        if (next == '[') {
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
        result += line[i++];
    }
    return result;
}

std::string Logger::marked(LogLevel level, std::string_view message, Gap gap) {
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
    {
        std::lock_guard lock(queueMutex_);
        log_queue.push_back(Entry{level, replaceLine, cleanMessage(message)});
    }
    std::lock_guard lock(printMutex_);
    out_ << withoutTrailingLineFeeds(message) << (replaceLine ? '\r' : '\n');
    out_.flush();
}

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
    log_queue.clear();
    return entries;
}

} // namespace zub
