/*
 * Provides a fixture that lays out a minimal collection, runs a real conversion on it and gives
 * access to what came out. A derived test passes the collection version, adds records and game
 * files, sets options in the members, and then calls run, which builds a request from those
 * members and stores the result. The helpers for the game list and the error log read the output
 * folder afterwards, so they belong after run.
 */
#pragma once

// A small collection of any kind in a temporary folder, converted through the converter the
// program would pick for it.

#include "collections/collection.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "converters/converterfactory.h"
#include "base/logger.h"

#include "testsupport.h"

#include <pugixml.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zubtest {

class CollectionTest : public TempDirTest {
protected:
    // The version has to be known at construction, because SetUp derives gamesDir and confDir from
    // it.
    explicit CollectionTest(std::string version) : collectionVersion(std::move(version)) {}

    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        scriptDir = tmp / "program";
        output = tmp / "output";
        gamesDir = zub::getCollectionGamesDir(collection, collectionVersion);
        confDir = zub::getCollectionGamesConfDir(collection, collectionVersion);
        // Missing parents are created as well. Together with xml/all and Images this gives the
        // three parts by which a collection is recognised.
        std::filesystem::create_directories(confDir);
        std::filesystem::create_directories(collection / "xml" / "all");
        std::filesystem::create_directories(collection / "Images");
        std::filesystem::create_directories(output);
        std::filesystem::create_directories(scriptDir / "data");
    }

    // A metadata record for a game; the title is the short name unless given.
    void addRecord(const std::string& shortName, const std::string& title = "", const std::string& genre = "Action") {
        GameRecord record(shortName, title.empty() ? shortName : title);
        record.genre = genre;
        records.push_back(record);
        // The metadata file is written anew from the records gathered so far, so repeated calls
        // add games instead of replacing the earlier ones.
        zubcollection::writeMetadataXml(collection, records, collectionVersion);
    }

    // Reads the members at the time of the call, so options such as genreSubFolders must be set
    // before. The request points to the fixture's logger, which must outlive any converter made
    // from it.
    zub::ConversionRequest request(std::vector<std::optional<std::string>> games, zub::Target type) {
        zub::ConversionRequest r;
        r.games = std::move(games);
        r.scriptDir = scriptDir;
        r.cacheDir = scriptDir / "cache";
        r.collectionVersion = collectionVersion;
        r.collectionDir = collection;
        r.outputDir = output;
        r.target = type;
        r.useGenreSubFolders = genreSubFolders;
        r.logger = &logger;
        return r;
    }

    // Converts the games and returns the logged messages.
    std::vector<std::string> run(std::vector<std::optional<std::string>> games,
                                 zub::Target type = zub::Target::batocera) {
        auto converter = zub::makeConverter(request(std::move(games), type));
        result = converter->convertGames();
        // A copy of the failures from result, kept for shorter expectations; it is replaced on
        // each run.
        errors = result.failures;
        return takeMessages(logger);
    }

    // The gamelist's entries as "path" (visible, with its name after " = ") or "path (hidden)".
    std::vector<std::string> gamelistEntries() const {
        pugi::xml_document document;
        const auto parsed = document.load_file((output / "gamelist.xml").c_str());
        // EXPECT and not ASSERT, as ASSERT can't be used in a function that returns a value. A
        // file that fails to load marks the test as failed, but the function carries on.
        EXPECT_TRUE(parsed) << parsed.description();
        std::vector<std::string> entries;
        for (const pugi::xml_node game : document.child("gameList").children("game")) {
            const std::string path = game.child_value("path");
            // child_value gives an empty text for a missing element, so a game without a hidden
            // element is listed as visible.
            if (std::string(game.child_value("hidden")) == "true")
                entries.push_back(path + " (hidden)");
            else
                entries.push_back(path + " = " + game.child_value("name"));
        }
        return entries;
    }

    std::string errorLog() const {
        const auto file = output / "error_log.txt";
        // No log file and an empty one both give an empty text.
        return std::filesystem::exists(file) ? readFile(file) : std::string();
    }

    // Compares whole lines; part of a message is not found.
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string collectionVersion;
    // Declared before logger, which is constructed with it: members are initialised in this order
    // and destroyed in reverse.
    std::ostringstream out;
    zub::Logger logger{out};
    std::filesystem::path collection, scriptDir, output, gamesDir, confDir;
    std::vector<GameRecord> records;
    bool genreSubFolders = false;
    zub::RunResult result;
    std::vector<std::pair<std::string, std::string>> errors;
};

} // namespace zubtest
