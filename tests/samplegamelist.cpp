#include "samplegamelist.h"

#include "base/textfile.h"
#include "collections/collection.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using namespace zub;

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

std::vector<SampleGameDeclaration> sampleDeclarations(const fs::path& collection) {
    pugi::xml_document metadata;
    const fs::path file = collection / "xml" / "all" / "MS-DOS.xml";
    EXPECT_TRUE(metadata.load_file(file.c_str())) << file;
    // Pictures are named after the title with the characters file systems refuse written as "_",
    // or after the short name, then "-01", "-02"... and the extension.
    const auto pictureName = [](std::string title) {
        for (char& c : title)
            if (std::string_view(":'?*/").find(c) != std::string_view::npos) c = '_';
        return title;
    };
    std::vector<SampleGameDeclaration> games;
    for (const pugi::xml_node node : metadata.child("Collection").children("Game")) {
        SampleGameDeclaration game;
        const std::vector<std::string> pieces = split(node.child_value("ApplicationPath"), '\\');
        EXPECT_GE(pieces.size(), 2u);
        if (pieces.size() < 2) continue;
        game.shortName = pieces[pieces.size() - 2];
        game.longName = fs::path(pieces.back()).stem().string();
        game.title = node.child_value("Title");
        game.year = std::string(node.child_value("ReleaseDate")).substr(0, 4);
        game.developer = node.child_value("Developer");
        game.publisher = node.child_value("Publisher");
        game.genres = node.child_value("Genre");
        game.notes = node.child_value("Notes");
        if (const std::string manual = node.child_value("ManualPath"); !manual.empty()) {
            fs::path path = collection;
            for (const std::string& piece : split(manual, '\\')) path /= piece;
            if (fs::is_regular_file(path)) game.manual = path;
        }
        for (const auto& entry : fs::recursive_directory_iterator(collection / "Images")) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() &&
                (name.starts_with(pictureName(game.title) + "-0") || name.starts_with(game.shortName + "-0")))
                game.pictures.push_back(entry.path());
        }
        const fs::path archive = getCollectionGamesDir(collection, ZUBDOS) / (game.longName + ".zip");
        game.converts = fs::is_regular_file(archive) && fs::file_size(archive) > 0;
        games.push_back(game);
    }
    return games;
}

namespace {

// The one output genre of a game: the program's fixed-genres file names it, or the collection's
// genres map to it (only the genres the sample uses; a new one must be added here).
std::string expectedSampleGenre(const SampleGameDeclaration& game, const fs::path& fixedGenres) {
    std::ifstream in(fixedGenres, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> fields = split(trimRight(line, "\r\n"), ';');
        if (fields.size() == 2 && trim(fields[1], " \t") == game.shortName) return std::string(trim(fields[0], " \t"));
    }
    static const std::map<std::string, std::string> byGenres = {
        {"Action", "Action-Adventure"},            // a single genre is kept
        {"Adventure", "Adventure-Visual"},
        {"Adventure; Interactive Movie", "Adventure-Visual"},
        {"Adventure; Role-Playing", "RPG"},        // role-playing wins over any other genre
        {"App; Reference", "Tools"},
        {"Creativity; Music", "Tools"},            // the first genre in alphabetical order decides
        {"Puzzle", "Puzzle"},
        {"Simulation", "Simulation"},
        {"Strategy", "Strategy-Management"},
    };
    const auto found = byGenres.find(game.genres);
    if (found == byGenres.end()) {
        ADD_FAILURE() << "the sample game " << game.shortName << " has genres this test does not know: " << game.genres;
        return "";
    }
    return found->second;
}

} // namespace

void expectSampleGamelist(const fs::path& output, const fs::path& collection, const fs::path& fixedGenres) {
    using Entry = std::vector<std::string>; // "tag=text", in the order of the gamelist's fields
    std::map<std::string, Entry> expected;
    std::map<std::string, SampleGameDeclaration> byPath;
    for (const SampleGameDeclaration& game : sampleDeclarations(collection)) {
        // Games whose archive is missing or empty fail, and a failed game leaves no entry behind.
        if (!game.converts) continue;
        std::string notes = game.notes;
        for (size_t at; (at = notes.find("\r\n")) != std::string::npos;) notes.replace(at, 2, "\n");
        const std::string path = "./" + game.shortName + ".pc";
        // A manual is listed only when the collection ships it and so the run could copy it.
        expected[path] = {"name=" + game.title,
                          "desc=" + notes,
                          "releasedate=" + game.year + "0101T000000",
                          "developer=" + game.developer,
                          "publisher=" + game.publisher,
                          "genre=" + expectedSampleGenre(game, fixedGenres),
                          "manual=" + (game.manual ? "./manuals/" + game.manual->filename().string() : ""),
                          std::string("image=") + (game.pictures.empty() ? "none" : "one of the game's pictures")};
        byPath[path] = game;
    }
    ASSERT_EQ(expected.size(), 9u) << "the sample converts nine games";

    pugi::xml_document gamelist;
    ASSERT_TRUE(gamelist.load_file((output / "gamelist.xml").c_str()));
    std::map<std::string, Entry> written;
    int entries = 0;
    for (const pugi::xml_node game : gamelist.child("gameList").children("game")) {
        ++entries;
        const std::string path = game.child_value("path");
        const std::string image = game.child_value("image");
        Entry entry;
        for (const char* tag : {"name", "desc", "releasedate", "developer", "publisher", "genre", "manual"})
            entry.push_back(std::string(tag) + "=" + game.child_value(tag));
        entry.push_back(std::string("image=") + (image.empty() ? "none" : "one of the game's pictures"));
        written[path] = entry;
        const auto declared = byPath.find(path);
        if (declared == byPath.end()) continue;
        // The picture and manual it names were copied from the collection.
        if (!image.empty()) {
            ASSERT_TRUE(image.starts_with("./downloaded_images/")) << image;
            const fs::path copy = output / image.substr(2);
            EXPECT_TRUE(std::any_of(declared->second.pictures.begin(), declared->second.pictures.end(),
                                    [&copy](const fs::path& picture) {
                                        return picture.filename() == copy.filename() && fs::is_regular_file(copy) &&
                                               readFile(picture) == readFile(copy);
                                    }))
                << path << ": " << image << " is none of the game's pictures";
        }
        if (const std::string manual = game.child_value("manual"); !manual.empty() && declared->second.manual) {
            EXPECT_EQ(readFile(output / manual.substr(2)), readFile(*declared->second.manual)) << path;
        }
    }
    EXPECT_EQ(entries, static_cast<int>(written.size())) << "one entry per game";
    // Failed games (missing.pc, zerobyte.pc) must not be listed: the run takes their entries out again.
    EXPECT_EQ(written, expected);
}

} // namespace zubtest
