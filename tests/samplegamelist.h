#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zubtest {

// What the sample collection declares of one game, read from the collection's own files (its
// metadata XML, archives, manuals and pictures) without the converter's code.
struct SampleGameDeclaration {
    std::string shortName; // the configuration folder
    std::string longName;  // the launch batch and archive name
    std::string title;
    std::string year;
    std::string developer;
    std::string publisher;
    std::string genres; // as the metadata writes them, "; " between two
    std::string notes;
    std::optional<std::filesystem::path> manual; // the declared manual, when the collection ships the file
    std::vector<std::filesystem::path> pictures; // every picture of the game in the collection
    bool converts = false;          // its archive is there and holds something
};

// Every game the DOS sample's metadata XML lists, in its order.
std::vector<SampleGameDeclaration> sampleDeclarations(const std::filesystem::path& collection);

// The gamelist of a Batocera run over the whole DOS sample (short folder names, no genre folders),
// parsed and compared field by field with what the sample declares; `fixedGenres` is the program's
// fixed-genres file.
void expectSampleGamelist(const std::filesystem::path& output, const std::filesystem::path& collection,
                          const std::filesystem::path& fixedGenres);

// The gamelist a run over the whole C64 Dreams, Apple IIGS or ScummVM sample writes, checked entry
// by entry against what the sample declares: its metadata XML (title, date, people, notes), the
// pictures and manuals it ships, and, written out below, the names each collection's games get and
// the genre each declared genre becomes. `folder` is the sample's folder name ("C64Dreams",
// "ZubAppleIIGS", "ZubScummVM"); `collection` the copy that was converted.
void expectOtherSampleGamelist(const std::filesystem::path& output, const std::filesystem::path& collection,
                               const std::string& folder);

} // namespace zubtest
