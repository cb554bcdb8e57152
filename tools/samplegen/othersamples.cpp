// zub-othersamples: writes the small sample collections of "C64 Dreams", "ZubAppleIIGS" and
// "ZubScummVM" that the tests and the window convert. The disk images are stand-ins (a few bytes
// naming the disk): the samples show the collections' layouts, not playable games. The same run
// always writes the same bytes, and every file carries the time 1994-06-01 12:00:00.
//
// usage: zub-othersamples <samples folder>
// It replaces <samples folder>/C64Dreams, <samples folder>/ZubAppleIIGS and
// <samples folder>/ZubScummVM as a whole.

#include "samplefiles.h"

#include "collectionwriter.h"
#include "collections/collection.h"
#include "base/platform.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using samplefiles::sampleTime;
using zubcollection::dosText;
using zubcollection::GameRecord;
using zubcollection::writeFile;

// A stand-in for a disk, tape or cartridge image: its name, padded to a fixed size.
std::string image(const std::string& name, size_t size = 256) {
    std::string bytes = "ZUB SAMPLE IMAGE " + name + "\n";
    bytes.resize(size, '\0');
    return bytes;
}

// A small box cover: a vertical gradient between two colours with a lighter band.
std::string coverPng(unsigned char r, unsigned char g, unsigned char b) {
    const auto pixels = zubcollection::drawPixels(90, 120, [r, g, b](int, int y) {
        const bool band = y > 80 && y < 100;
        const int shade = band ? 255 : 96 + (159 * y) / 120;
        return zubcollection::Rgb{static_cast<unsigned char>(r * shade / 255),
                                  static_cast<unsigned char>(g * shade / 255),
                                  static_cast<unsigned char>(b * shade / 255)};
    });
    return zubcollection::encodePicture(pixels, ".png");
}

// The metadata file of a sample collection.
void writeMetadata(const fs::path& collection, const std::vector<GameRecord>& records,
                   const std::string& collectionVersion) {
    zubcollection::writeMetadataXml(
        collection, records, collectionVersion,
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "LaunchBox", "\r\n"});
}

// The entries carry the sample time, so that their time in the archive is fixed too.
void zipEntries(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    zubcollection::writeStampedZip(archive, entries, sampleTime());
}

void stampTimes(const fs::path& collection) {
    const long long when = sampleTime();
    for (const auto& entry : fs::recursive_directory_iterator(collection)) zub::setModificationTime(entry.path(), when);
    zub::setModificationTime(collection, when);
}

void replaceFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// ---- C64 Dreams ----------------------------------------------------------------------------------

// One game per case of the converter: a single disk with a manual, a single tape with a launch
// parameter, a playlist, several images without a playlist (the cartridge goes first), a
// compilation game whose command file names a file of the "!Compilations" folder, "H.E.R.O"
// (whose metadata folder name ends with a dot) and a game without any image.
void writeC64Dreams(const fs::path& collection) {
    replaceFolder(collection);
    const fs::path games = collection / "C64 Dreams" / "Games";

    writeFile(games / "Star Hopper" / "Star Hopper.d64", image("Star Hopper"));
    zipEntries(games / "Star Hopper" / "Star Hopper Manual.cbz",
               {{"Star Hopper Manual 01.png", coverPng(40, 120, 220)}});
    writeFile(games / "Tape Runner" / "Tape Runner.t64", image("Tape Runner"));
    writeFile(games / "Tape Runner" / "Tape Runner.cmd", "\"Tape Runner.t64:-autostart-warp\"\r\n");
    for (const char* disk : {"Disk 1.d64", "Disk 2.d64", "Disk 3.d64"})
        writeFile(games / "Dungeon Trilogy" / disk, image(disk));
    writeFile(games / "Dungeon Trilogy" / "Dungeon Trilogy.m3u", "Disk 1.d64:-autostart\r\nDisk 2.d64\r\nDisk 3.d64\r\n");
    writeFile(games / "Cartridge Hits" / "Game.crt", image("Cartridge Hits cartridge"));
    writeFile(games / "Cartridge Hits" / "Side A.d64", image("Cartridge Hits side A"));
    writeFile(games / "Cartridge Hits" / "Side B.d64", image("Cartridge Hits side B"));
    writeFile(games / "!Compilations" / "Arcade Pack" / "Pick.crt", image("Arcade Pack: Pick"));
    writeFile(games / "Compilation Pick" / "Compilation Pick.cmd", "\"..\\!Compilations\\Arcade Pack\\Pick.crt\"\r\n");
    writeFile(games / "H.E.R.O" / "HERO.crt", image("H.E.R.O"));
    fs::create_directories(games / "Homebrew Secret");

    const auto record = [](std::string title, const std::string& folder, std::string year, std::string genre,
                           std::string notes) {
        GameRecord r(folder, std::move(title));
        r.year = std::move(year);
        r.genre = std::move(genre);
        r.developer = "Zub Sample Team";
        r.publisher = "Zub Softworks";
        r.notes = std::move(notes);
        r.launchName = folder;
        return r;
    };
    std::vector<GameRecord> records = {
        record("Star Hopper", "Star Hopper", "1984", "Platform", "Hop from star to star before the night ends."),
        record("Tape Runner", "Tape Runner", "1985", "Racing", "A race against the tape counter."),
        record("Dungeon Trilogy", "Dungeon Trilogy", "1987", "Role-Playing", "Three disks, three dungeons."),
        record("Cartridge Hits", "Cartridge Hits", "1986", "Action; Arcade", "A cartridge and two bonus disks."),
        record("Compilation Pick", "Compilation Pick", "1988", "Shooter", "The best game of the Arcade Pack."),
        record("H.E.R.O.", "H.E.R.O.", "1984", "Action", "Rescue the miners, as in the arcade classic's tribute."),
        record("Homebrew Secret", "Homebrew Secret", "2020", "Puzzle", "Sold separately by its author."),
    };
    records[0].manualPath = "C64 Dreams\\Games\\Star Hopper\\Star Hopper Manual.cbz";
    writeMetadata(collection, records, zub::C64DREAMS);
    writeFile(collection / "Images" / "C64 Dreams" / "Box - Front" / "Star Hopper-01.png", coverPng(40, 120, 220));
    writeFile(collection / "Images" / "C64 Dreams" / "Box - Front" / "Dungeon Trilogy-01.png", coverPng(160, 60, 40));
    stampTimes(collection);
}

// The record of an Apple IIGS or ScummVM sample game: the title is the long name without its year.
GameRecord sampleRecord(const std::string& shortName, const std::string& longName, const std::string& year,
                        const std::string& genre, const std::string& notes) {
    GameRecord r(shortName, longName.substr(0, longName.size() - 7));
    r.year = year;
    r.genre = genre;
    r.developer = "Zub Sample Team";
    r.publisher = "Zub Softworks";
    r.notes = notes;
    r.launchName = longName;
    return r;
}

// ---- Apple IIGS ----------------------------------------------------------------------------------

// One image; several images of which one holds "Game" (and an upper-case ".PO" that is not taken);
// several images without "Game"; a hard-disk image.
void writeAppleIIGS(const fs::path& collection) {
    replaceFolder(collection);
    const fs::path games = collection / "Zub" / "ZubAppleIIGS";
    const fs::path conf = games / "!appleiigs";
    struct Game {
        std::string shortName, longName, year, genre, notes;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const std::vector<Game> list = {
        {"gardenpath", "Garden Path (1988)", "1988", "Adventure", "Walk the garden and find the key.",
         {{"gardenpath/GardenPath.2mg", image("Garden Path")}, {"gardenpath/README.TXT", "Boot the disk.\r\n"}}},
        {"starquest", "Star Quest (1989)", "1989", "Role-Playing", "A quest over three disks.",
         {{"starquest/Star Quest Data.po", image("Star Quest data")},
          {"starquest/Star Quest Game.po", image("Star Quest game")},
          {"starquest/Bonus.PO", image("Star Quest bonus")}}},
        {"tinytools", "Tiny Tools (1990)", "1990", "Utility", "Two disks of small tools.",
         {{"tinytools/Tools 1.po", image("Tiny Tools 1")}, {"tinytools/Tools 2.po", image("Tiny Tools 2")}}},
        {"harddrive", "Hard Drive (1991)", "1991", "Racing", "Installed on a hard disk.",
         {{"harddrive/HardDrive.hdv", image("Hard Drive", 1024)}}},
    };
    std::vector<GameRecord> records;
    for (const Game& g : list) {
        writeFile(conf / g.shortName / (g.longName + ".bat"), dosText({"@echo off", "rem " + g.longName}));
        zipEntries(games / (g.longName + ".zip"), g.entries);
        records.push_back(sampleRecord(g.shortName, g.longName, g.year, g.genre, g.notes));
    }
    writeMetadata(collection, records, zub::ZUBAPPLEIIGS);
    writeFile(collection / "Images" / "Apple IIGS" / "Box - Front" / "Star Quest-01.png", coverPng(60, 160, 60));
    stampTimes(collection);
}

// ---- ScummVM -----------------------------------------------------------------------------------

// A game in one folder; a game with two language variants; a game whose folder holds a read-me
// besides its sub-folders, so it stays one folder.
void writeScummVM(const fs::path& collection) {
    replaceFolder(collection);
    const fs::path games = collection / "Zub" / "ZubScummVM";
    const fs::path conf = games / "!ScummVM";
    const std::string scummvm = "\".\\scmvm\\scummvm.exe\" --fullscreen --path=\".\\Zub\\ZubScummVM\\";
    struct Game {
        std::string shortName, longName, year, genre, notes;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> commandLines;
    };
    const std::vector<Game> list = {
        {"castle", "Castle Mystery (1990)", "1990", "Adventure", "Who locked the castle gate?",
         {{"castle/CASTLE.000", image("Castle Mystery resources")}, {"castle/CASTLE.001", image("Castle scripts")}},
         {"@echo off", scummvm + "castle\" castlemystery"}},
        {"island", "Lost Island (1991)", "1991", "Adventure", "Shipwrecked, in two languages.",
         {{"island/English/ISLAND.DAT", image("Lost Island (English)")},
          {"island/German/ISLAND.DAT", image("Lost Island (German)")}},
         {"@echo off", "if \"%1\"==\"de\" goto german", scummvm + "island\\English\" lostisland", "goto end",
          ":german", scummvm + "island\\German\" lostisland", ":end"}},
        {"spacetale", "Space Tale (1992)", "1992", "Adventure", "A tale told on floppies and on CD.",
         {{"spacetale/readme.txt", "Pick the floppy or the CD data.\r\n"},
          {"spacetale/Floppy/TALE.DAT", image("Space Tale floppy")},
          {"spacetale/CD/TALE.DAT", image("Space Tale CD")}},
         {"@echo off", scummvm + "spacetale\" spacetale"}},
    };
    std::vector<GameRecord> records;
    for (const Game& g : list) {
        writeFile(conf / g.shortName / (g.longName + ".bat"), dosText({"@echo off", "call " + g.shortName + ".bat"}));
        writeFile(conf / g.shortName / (g.shortName + ".bat"), dosText(g.commandLines));
        zipEntries(games / (g.longName + ".zip"), g.entries);
        records.push_back(sampleRecord(g.shortName, g.longName, g.year, g.genre, g.notes));
    }
    writeMetadata(collection, records, zub::ZUBSCUMMVM);
    writeFile(collection / "Images" / "ScummVM" / "Box - Front" / "Castle Mystery-01.png", coverPng(200, 160, 40));
    stampTimes(collection);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zub-othersamples <samples folder>\n";
        return 2;
    }
    try {
        const fs::path samples = argv[1];
        writeC64Dreams(samples / "C64Dreams");
        writeAppleIIGS(samples / "ZubAppleIIGS");
        writeScummVM(samples / "ZubScummVM");
    } catch (const std::exception& e) {
        std::cerr << "zub-othersamples: " << e.what() << '\n';
        return 1;
    }
    std::cout << "zub-othersamples: wrote the C64 Dreams, Apple IIGS and ScummVM samples in " << argv[1] << '\n';
    return 0;
}
