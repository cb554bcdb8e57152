#pragma once

// The command-line program run as a user runs it, on folders made for each test: shared by the
// test files of the command line.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "base/platform.h"
#include "base/programfolders.h"

#include "testsupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace zubtest {

struct RunResult {
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// Runs a program to its end: its exit status and the lines of both its streams.
inline RunResult runProgram(const std::vector<std::string>& args) {
    Child child(args);
    RunResult result;
    result.err = child.readLines([&result](const std::string& line) { result.out.push_back(line); });
    result.status = child.wait();
    return result;
}

// Runs a private portable copy of the command-line program, so that the game index it writes beside
// itself belongs to this test alone.
class CliTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        program = tmp / "program";
        std::filesystem::create_directories(program / "data");
        std::filesystem::copy_file(std::filesystem::path(ZUB_APP_DIR) / "zubconverter-cli",
                                   program / "zubconverter-cli");
        // A portable program folder: the game index and caches go beside the program.
        writeFile(program / zub::portableMarkerName, "");
        // The shipped data files, without any game index the build's own runs wrote.
        std::vector<std::filesystem::path> indexFiles;
        for (const auto& [id, dirs] : zub::zubCollectionsDirs) indexFiles.push_back(zub::gameIndexPath("", id).filename());
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ZUB_APP_DIR) / "data"))
            if (std::find(indexFiles.begin(), indexFiles.end(), entry.path().filename()) == indexFiles.end())
                std::filesystem::copy(entry.path(), program / "data" / entry.path().filename(),
                                      std::filesystem::copy_options::recursive);
        collection = tmp / "collection";
        output = tmp / "output";
        std::filesystem::create_directories(zub::getCollectionGamesConfDir(collection, zub::ZUBDOS));
        std::filesystem::create_directories(collection / "xml" / "all");
        std::filesystem::create_directories(collection / "Images");
        std::filesystem::create_directories(output);
    }

    void addGame(const std::string& shortName, const std::string& longName, bool withArchive = true) {
        const std::filesystem::path conf = zub::getCollectionGamesConfDir(collection, zub::ZUBDOS) / shortName;
        writeFile(conf / (longName + ".bat"), "@echo off\r\n");
        writeFile(conf / "dosbox.conf", "[autoexec]\n");
        if (withArchive)
            writeZip(zub::getCollectionGamesDir(collection, zub::ZUBDOS) / (longName + ".zip"),
                     {{shortName + "/GAME.EXE", "MZ" + shortName}});
        records.push_back({shortName, longName});
        writeMetadataXml(collection, records);
    }

    RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), (program / "zubconverter-cli").string());
        return runProgram(args);
    }

    // The program run as a user whom permissions hold for: as root, the user "nobody".
    RunResult cliAsUser(std::vector<std::string> args) {
        args.insert(args.begin(), (program / "zubconverter-cli").string());
        if (::geteuid() == 0)
            args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return runProgram(args);
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::filesystem::path program, collection, output;
    std::vector<GameRecord> records;
};

// The line of the sample game hello's dosbox.conf that mounts the game.
inline constexpr const char* helloMountLine = "mount c \".\\ZubDOS\\hello\"";

// The bundled sample collection, converted by the real program and run by real DOSBox.
class SampleCollectionTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        copySample("ZubDOS", collection);
    }

    // Runs DOSBox headless with the given commands; answers its exit status.
    int dosbox(const std::vector<std::string>& commands) {
        const auto environment = headlessDosbox(tmp);
        std::vector<std::string> args = {"/usr/bin/dosbox"};
        for (const auto& command : commands) {
            args.push_back("-c");
            args.push_back(command);
        }
        args.push_back("-c");
        args.push_back("exit");
        zubtest::Child child(args);
        child.readLines([](const std::string&) {});
        return child.wait();
    }

    // Puts `lines` in place of the line of the sample game hello's dosbox.conf that mounts it.
    void replaceHelloMountLine(const std::string& lines) {
        const std::filesystem::path conf =
            zub::getCollectionGamesConfDir(collection, zub::ZUBDOS) / "hello" / "dosbox.conf";
        std::string text = readFile(conf);
        const size_t at = text.find(helloMountLine);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, std::string_view(helloMountLine).size(), lines);
        writeFile(conf, text);
    }

    int dosboxWithConf(const std::filesystem::path& conf) {
        const auto environment = headlessDosbox(tmp);
        zubtest::Child child({"/usr/bin/dosbox", "-conf", conf.string()});
        child.readLines([](const std::string&) {});
        return child.wait();
    }
};

} // namespace zubtest
