/*
 * Walks the words left to right before parsing and returns a message for the first command or
 * option it cannot match, or nothing. The walk keeps two pieces of state: the app or subcommand
 * whose options apply, and whether the next word may be an option's value. A failed lookup gathers
 * the valid words and passes them through the closeness search to build the hint.
 */
#include "wordcheck.h"

#include "base/closenames.h"

#include <algorithm>

namespace zub::cli {

namespace {

// The option of `app` a word names ("--collection", "-q"), also as "--name=value".
CLI::Option* optionNamed(CLI::App& app, const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    for (CLI::Option* option : app.get_options()) {
        if (name.starts_with("--")) {
            const auto& longNames = option->get_lnames();
            if (std::find(longNames.begin(), longNames.end(), name.substr(2)) != longNames.end()) return option;
        } else {
            const auto& shortNames = option->get_snames();
            if (std::find(shortNames.begin(), shortNames.end(), name.substr(1)) != shortNames.end()) return option;
        }
    }
    return nullptr;
}

// Dashes are put back so that candidates compare like for like with the word as typed.
std::vector<std::string> optionWords(CLI::App& app) {
    std::vector<std::string> words;
    for (CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) words.push_back("--" + name);
        for (const std::string& name : option->get_snames()) words.push_back("-" + name);
    }
    return words;
}

// Empty when nothing is close, which lets the caller fall back to another hint.
std::string suggestion(const std::vector<std::string>& candidates, const std::string& word) {
    const std::vector<std::string> near = closeNames(candidates, word);
    return near.empty() ? "" : "; did you mean " + quotedChoice(near) + "?";
}

} // namespace

std::optional<std::string> unknownWordProblem(CLI::App& app, const std::vector<std::string>& words) {
    CLI::App* current = &app;
    bool valueExpected = false;
    for (const std::string& word : words) {
        if (valueExpected) {
            valueExpected = false;
            // A word with a leading dash is still checked as an option, even where a value could
            // stand.
            if (!word.starts_with("-")) continue;
        }
        // Whatever follows a bare "--" is positional, so checking ends here.
        if (word == "--") return std::nullopt;
        if (word.starts_with("-") && word.size() > 1) {
            CLI::Option* option = optionNamed(*current, word);
            if (!option && current != &app) option = optionNamed(app, word); // --help, --version
            if (!option) {
                const std::string shown = word.substr(0, word.find('='));
                const std::string where = current == &app ? "" : " of \"" + current->get_name() + "\"";
                return "unknown option \"" + shown + "\"" + where + suggestion(optionWords(*current), shown);
            }
            // Flags have a maximum type size of 0 and take no word. "--name=value" already carries
            // its value, so the next word is not skipped.
            valueExpected = option->get_type_size_max() > 0 && word.find('=') == std::string::npos;
            continue;
        }
        if (current == &app) {
            std::vector<std::string> names;
            // The always-true filter makes CLI11 return every defined subcommand; without a filter
            // it returns only those already parsed, and parsing has not happened yet.
            for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
                if (command->get_name() == word) {
                    current = command;
                    break;
                }
                names.push_back(command->get_name());
            }
            // Still at the top level means that no command matched.
            if (current == &app) {
                std::vector<std::string> all;
                for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
                    all.push_back(command->get_name());
                const std::string near = suggestion(all, word);
                std::string list;
                for (const std::string& name : all) list += (list.empty() ? "" : ", ") + name;
                return "unknown command \"" + word + "\"" +
                       (near.empty() ? "; the commands are " + list : near);
            }
        }
        // Other words are values CLI11 checks.
    }
    return std::nullopt;
}

} // namespace zub::cli
