// The manual page of zubconverter-cli against the program itself: every command and option that
// --help lists is documented under its command's heading, and the page documents nothing the
// program lacks.

#include "base/platform.h"

#include "clisupport.h"

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

const fs::path manPage = fs::path(ZUB_DOCS_DIR) / "zubconverter-cli.1";

zubtest::RunResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), (fs::path(ZUB_APP_DIR) / "zubconverter-cli").string());
    return zubtest::runProgram(args);
}

// What a --help screen lists: the names of its options ("-h" and "--help" from "-h,--help") and
// its sub-commands.
struct HelpScreen {
    std::set<std::string> options;
    std::set<std::string> commands;
};

HelpScreen readHelp(const std::vector<std::string>& args) {
    const zubtest::RunResult output = cli(args);
    EXPECT_EQ(output.status, 0);
    HelpScreen help;
    std::set<std::string>* block = nullptr;
    for (const std::string& line : output.out) {
        if (line == "Options:") {
            block = &help.options;
        } else if (line == "Subcommands:") {
            block = &help.commands;
        } else if (!line.starts_with(' ')) {
            block = nullptr;
        } else if (block && line.starts_with("  ") && line[2] != ' ') {
            // "  -h,--help   text", "  --mirror-url TEXT=...", "  detect   text": the first word.
            std::string first = line.substr(2, line.find(' ', 2) - 2);
            std::stringstream names(first);
            for (std::string name; std::getline(names, name, ',');) block->insert(name);
        }
    }
    return help;
}

// The page's text with the roff escapes of its words taken out: "\-" is a hyphen, font changes
// and break or spacing hints vanish.
std::string plainText(std::string line) {
    static const std::regex escapes(R"(\\f(\[[^\]]*\]|\(..|.)|\\[:&|^])");
    line = std::regex_replace(line, escapes, "");
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
        plain += line[i];
    }
    return plain;
}

// The page by heading: ".SH NAME" and ".SS name" each start a section, named by their text.
struct ManPage {
    std::map<std::string, std::vector<std::string>> sections;
    std::vector<std::string> subsections; // the ".SS" headings, in order
    std::string text;                     // the whole page as plain text
};

ManPage readManPage() {
    ManPage page;
    std::stringstream lines(zubtest::readFile(manPage));
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".\\\"")) continue;
        page.text += plainText(line) + '\n';
        if (line.starts_with(".SH ") || line.starts_with(".SS ")) {
            current = plainText(line.substr(4));
            if (current.size() >= 2 && current.front() == '"' && current.back() == '"')
                current = current.substr(1, current.size() - 2);
            if (line.starts_with(".SS ")) page.subsections.push_back(current);
            page.sections[current];
            continue;
        }
        page.sections[current].push_back(line);
    }
    return page;
}

// The option names of a section's tagged paragraphs: the line after each ".TP".
std::set<std::string> taggedOptions(const std::vector<std::string>& section) {
    static const std::regex option(R"((^|[\s,(\[|])(--?[A-Za-z0-9][A-Za-z0-9.-]*))");
    std::set<std::string> names;
    for (size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP") continue;
        const std::string tag = plainText(section[i + 1]);
        for (auto it = std::sregex_iterator(tag.begin(), tag.end(), option); it != std::sregex_iterator(); ++it)
            names.insert((*it)[2].str());
    }
    return names;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// The options a command's --help lists, without -h and --help, which every command takes and the
// page documents once among the program's own options.
std::set<std::string> commandOptions(const std::string& command) {
    std::set<std::string> options = readHelp({command, "--help"}).options;
    for (const char* name : {"-h", "--help"}) {
        EXPECT_TRUE(options.contains(name)) << command;
        options.erase(name);
    }
    return options;
}

TEST(ManPage, HasASectionForEachCommandOfTheProgramAndNoOther) {
    const HelpScreen top = readHelp({"--help"});
    ASSERT_GE(top.commands.size(), 5u) << "the top --help lists the commands";
    const ManPage page = readManPage();
    const std::set<std::string> documented(page.subsections.begin(), page.subsections.end());
    EXPECT_EQ(joined(documented), joined(top.commands));
    ASSERT_TRUE(page.sections.contains("SYNOPSIS"));
    std::set<std::string> inSynopsis;
    for (const std::string& line : page.sections.at("SYNOPSIS"))
        if (line.starts_with(".B ") && top.commands.contains(line.substr(3))) inSynopsis.insert(line.substr(3));
    EXPECT_EQ(joined(inSynopsis), joined(top.commands)) << "each command has a line in the synopsis";
}

TEST(ManPage, DocumentsTheProgramsOwnOptionsAndVersion) {
    const HelpScreen top = readHelp({"--help"});
    ASSERT_TRUE(top.options.contains("--version"));
    const ManPage page = readManPage();
    ASSERT_TRUE(page.sections.contains("OPTIONS"));
    EXPECT_EQ(joined(taggedOptions(page.sections.at("OPTIONS"))), joined(top.options));

    const zubtest::RunResult version = cli({"--version"});
    ASSERT_EQ(version.status, 0);
    ASSERT_EQ(version.out.size(), 1u);
    EXPECT_NE(page.text.find(version.out.front()), std::string::npos)
        << "the page quotes the --version line \"" << version.out.front() << "\"";
}

// A command whose options are documented under another command's heading, because it takes
// exactly that command's arguments.
const std::map<std::string, std::string> documentedWith = {{"plan", "convert"}};

TEST(ManPage, ListsEveryOptionOfEachCommandUnderItsHeading) {
    const HelpScreen top = readHelp({"--help"});
    const ManPage page = readManPage();
    for (const std::string& command : top.commands) {
        SCOPED_TRACE(command);
        const std::set<std::string> options = commandOptions(command);
        ASSERT_FALSE(options.empty());
        std::string heading = command;
        if (const auto other = documentedWith.find(command); other != documentedWith.end()) {
            heading = other->second;
            EXPECT_EQ(joined(options), joined(commandOptions(heading)))
                << command << " takes exactly the options of " << heading;
            ASSERT_TRUE(page.sections.contains(command));
            EXPECT_TRUE(taggedOptions(page.sections.at(command)).empty())
                << "the options of " << command << " are documented under " << heading;
        }
        ASSERT_TRUE(page.sections.contains(heading));
        EXPECT_EQ(joined(taggedOptions(page.sections.at(heading))), joined(options));
    }
}

TEST(ManPage, RendersWithoutWarnings) {
    const zubtest::RunResult groff = zubtest::runProgram({"/usr/bin/groff", "-ww", "-z", "-man", manPage.string()});
    EXPECT_EQ(groff.status, 0);
    EXPECT_TRUE(groff.err.empty()) << groff.err.front();
}

} // namespace
