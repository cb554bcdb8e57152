#include "samplegamelist.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace zubtest {
namespace {

// What the sample's metadata says of one game, and the files it ships for it.
struct Declared {
    std::string title;
    std::string year;
    std::string genre;
    std::string developer;
    std::string publisher;
    std::string notes;
    std::optional<fs::path> manual;
    std::optional<fs::path> cover;
};

std::map<std::string, Declared> declaredGames(const fs::path& collection, const std::string& xmlName) {
    pugi::xml_document metadata;
    const fs::path file = collection / "xml" / "all" / xmlName;
    EXPECT_TRUE(metadata.load_file(file.c_str())) << file;
    std::map<std::string, Declared> games;
    for (const pugi::xml_node node : metadata.child("LaunchBox").children("Game")) {
        Declared game;
        game.title = node.child_value("Title");
        game.year = std::string(node.child_value("ReleaseDate")).substr(0, 4);
        game.genre = node.child_value("Genre");
        game.developer = node.child_value("Developer");
        game.publisher = node.child_value("Publisher");
        game.notes = node.child_value("Notes");
        if (const std::string manual = node.child_value("ManualPath"); !manual.empty()) {
            fs::path path = collection;
            std::string piece;
            for (const char c : manual + "\\") {
                if (c != '\\') {
                    piece += c;
                } else if (!piece.empty()) {
                    path /= piece;
                    piece.clear();
                }
            }
            if (fs::is_regular_file(path)) game.manual = path;
        }
        // A cover is named after the title with "-01" and the picture's extension.
        if (fs::is_directory(collection / "Images"))
            for (const auto& entry : fs::recursive_directory_iterator(collection / "Images"))
                if (entry.is_regular_file() && entry.path().stem() == game.title + "-01") game.cover = entry.path();
        games[game.title] = game;
    }
    return games;
}

// One entry of the gamelist as the test expects it: the path and name the converter gives the game
// (or one of its variants), and the disks listed as hidden after it.
struct Listed {
    std::string title; // the declared game it comes from
    std::string path;
    std::string name;
    std::vector<std::string> hidden;
};

struct SampleShape {
    std::string xmlName;
    std::vector<Listed> entries;               // in the gamelist's order
    std::map<std::string, std::string> genres; // declared genre -> the gamelist's genre
};

SampleShape sampleShape(const std::string& folder) {
    if (folder == "C64Dreams")
        return {"Games.xml",
                {
                    {"Cartridge Hits", "./Cartridge Hits.m3u", "Cartridge Hits",
                     {"./Cartridge Hits (Game).crt", "./Cartridge Hits (Side A).d64", "./Cartridge Hits (Side B).d64"}},
                    {"Compilation Pick", "./Compilation Pick.crt", "Compilation Pick", {}},
                    {"Dungeon Trilogy", "./Dungeon Trilogy.m3u", "Dungeon Trilogy",
                     {"./Dungeon Trilogy (Disk 1).d64", "./Dungeon Trilogy (Disk 2).d64",
                      "./Dungeon Trilogy (Disk 3).d64"}},
                    // A file name does not end with a dot.
                    {"H.E.R.O.", "./H.E.R.O.crt", "H.E.R.O.", {}},
                    // A game whose images the collection does not have is listed on purpose.
                    {"Homebrew Secret", "./Homebrew Secret.notfound", "Homebrew Secret", {}},
                    {"Star Hopper", "./Star Hopper.d64", "Star Hopper", {}},
                    {"Tape Runner", "./Tape Runner.m3u", "Tape Runner", {"./Tape Runner.t64"}},
                },
                {{"Platform", "Platform"},
                 {"Racing", "Racing"},
                 {"Role-Playing", "RPG"},
                 {"Action; Arcade", "Action-Adventure"},
                 {"Shooter", "ShootEmUp"},
                 {"Action", "Action-Adventure"},
                 {"Puzzle", "Puzzle"}}};
    if (folder == "ZubAppleIIGS")
        return {"Apple IIGS.xml",
                {
                    {"Garden Path", "./gardenpath.2mg", "Garden Path", {}},
                    {"Hard Drive", "./harddrive.hdv", "Hard Drive", {}},
                    {"Star Quest", "./starquest(Star Quest Game).po", "Star Quest", {"./starquest(Star Quest Data).po"}},
                    {"Tiny Tools", "./tinytools(Tools 1).po", "Tiny Tools", {"./tinytools(Tools 2).po"}},
                },
                {{"Adventure", "Adventure-Visual"},
                 {"Racing", "Racing"},
                 {"Role-Playing", "RPG"},
                 {"Utility", "Unknown"}}};
    if (folder == "ZubScummVM")
        return {"ScummVM.xml",
                {
                    // A ScummVM game is its folder, named after its short name, and each language
                    // variant a folder of its own named after the game and the variant.
                    {"Castle Mystery", "./castle", "castle", {}},
                    {"Lost Island", "./island (English)", "island (English)", {}},
                    {"Lost Island", "./island (German)", "island (German)", {}},
                    {"Space Tale", "./spacetale", "spacetale", {}},
                },
                {{"Adventure", "Adventure-Visual"}}};
    ADD_FAILURE() << "no such sample: " << folder;
    return {};
}

} // namespace

void expectOtherSampleGamelist(const fs::path& output, const fs::path& collection, const std::string& folder) {
    const SampleShape shape = sampleShape(folder);
    const std::map<std::string, Declared> declared = declaredGames(collection, shape.xmlName);
    std::map<std::string, int> listedTitles;
    for (const Listed& listed : shape.entries) ++listedTitles[listed.title];
    EXPECT_EQ(declared.size(), listedTitles.size()) << "every declared game is listed";

    using Entry = std::vector<std::string>; // "tag=text" in the order of the entry's elements
    std::vector<Entry> expected;
    for (const Listed& listed : shape.entries) {
        const auto game = declared.find(listed.title);
        if (game == declared.end()) {
            ADD_FAILURE() << folder << " declares no game " << listed.title;
            continue;
        }
        const Declared& d = game->second;
        const auto genre = shape.genres.find(d.genre);
        EXPECT_NE(genre, shape.genres.end()) << listed.title << " has a genre this test does not know: " << d.genre;
        expected.push_back({"path=" + listed.path, "name=" + listed.name, "desc=" + d.notes,
                            "releasedate=" + d.year + "0101T000000", "developer=" + d.developer,
                            "publisher=" + d.publisher, "genre=" + (genre == shape.genres.end() ? "" : genre->second),
                            // Only what the run copied is named: a manual or cover the collection lacks is not.
                            "manual=" + (d.manual ? "./manuals/" + d.manual->filename().string() : ""),
                            "image=" + (d.cover ? "./downloaded_images/" + d.cover->filename().string() : "")});
        for (const std::string& hidden : listed.hidden) expected.push_back({"path=" + hidden, "hidden=true"});
    }

    pugi::xml_document gamelist;
    ASSERT_TRUE(gamelist.load_file((output / "gamelist.xml").c_str())) << output;
    std::vector<Entry> written;
    for (const pugi::xml_node game : gamelist.child("gameList").children("game")) {
        Entry entry;
        for (const pugi::xml_node field : game.children()) entry.push_back(std::string(field.name()) + "=" + field.text().get());
        written.push_back(entry);
    }
    EXPECT_EQ(written, expected);

    // The cover and manual named are the collection's files, copied.
    for (const auto& [title, d] : declared) {
        if (d.cover) {
            EXPECT_EQ(readFile(output / "downloaded_images" / d.cover->filename()), readFile(*d.cover)) << title;
        }
        if (d.manual) {
            EXPECT_EQ(readFile(output / "manuals" / d.manual->filename()), readFile(*d.manual)) << title;
        }
    }
}

} // namespace zubtest
