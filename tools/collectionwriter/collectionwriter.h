#pragma once

// Writes the pieces of an installed collection as the converters find them: the metadata XML, the
// launch batches, game archives whose entries carry a fixed time, and pictures. The sample
// generators, the benchmark's data sets and the tests all lay out their collections with it.

#include "base/ziparchive.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zubcollection {

// ---- Files and text ------------------------------------------------------------------------------

// Writes the bytes, making the parent folders; throws naming the file when it cannot.
void writeFile(const std::filesystem::path& file, std::string_view content);
std::string readFile(const std::filesystem::path& file);

// DOS text: every line ends with CR LF.
std::string dosText(const std::vector<std::string>& lines);

// "&", "<" and ">" escaped; the collections' metadata escapes nothing else.
std::string xmlEscape(std::string_view text);

// ---- Metadata XML --------------------------------------------------------------------------------

// How a metadata file is spelled. The collections' own files start with the declaration below,
// end lines with CR LF and write an empty element as "<Tag />"; the small collections written for
// tests and samples differ in some of these, which the reader does not care about.
struct MetadataXmlFormat {
    std::string declaration = "<?xml version=\"1.0\" standalone=\"yes\"?>";
    std::string root = "LaunchBox";
    std::string lineEnd = "\n";
    bool selfClosingEmpty = false; // an empty element as "<Tag />" rather than "<Tag></Tag>"
};

// The elements of one record, in the order they are written: tag and text.
using MetadataElements = std::vector<std::pair<std::string, std::string>>;

// Builds a metadata document record by record: records ("Game", and any other) two blanks in,
// their elements four.
class MetadataXml {
public:
    explicit MetadataXml(MetadataXmlFormat format = {});

    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    void open(std::string_view record);
    void element(std::string_view tag, std::string_view text);
    void close(std::string_view record);
    // A whole "Game" record.
    void game(const MetadataElements& elements);
    // The document with its root closed.
    std::string finish() const;

private:
    MetadataXmlFormat format_;
    std::string text_;
};

// One game of a collection's metadata, with the fields the converters read.
struct GameRecord {
    GameRecord(std::string shortName_, std::string title_) : shortName(std::move(shortName_)), title(std::move(title_)) {}
    std::string shortName;
    std::string title;
    std::string year = "1990";
    std::string genre = "Action";
    std::string notes;
    std::string developer;
    std::string publisher;
    std::string manualPath; // relative to the collection, backslashes
    std::string launchName; // long name of the launch batch; the title when empty
};

// The launch path of a game as the collection lays it out, relative to the collection, with
// backslashes: "Zub\ZubDOS\!dos\<short name>\<launch name>.bat", for C64 Dreams
// "C64 Dreams\Games\<short name>\<launch name>.cmd".
std::string applicationPath(const std::string& collectionVersion, const std::string& shortName,
                            const std::string& launchName);

// The elements of a record: Title, ApplicationPath, ReleaseDate (the year's 1 June), Genre,
// Developer, Publisher, Notes and ManualPath; empty fields are left out.
MetadataElements recordElements(const GameRecord& game, const std::string& collectionVersion);

// The collection's metadata file ("xml/all/MS-DOS.xml" for the DOS collection).
std::filesystem::path metadataXmlFile(const std::filesystem::path& collection, const std::string& collectionVersion);

// Writes the metadata file of a collection from its records.
void writeMetadataXml(const std::filesystem::path& collection, const std::vector<GameRecord>& games,
                      const std::string& collectionVersion, const MetadataXmlFormat& format = {});

// ---- Launch batches ------------------------------------------------------------------------------

// The launch batch of a DOS game: run from the game's configuration folder, it unpacks the game's
// archive on first use and starts DOSBox from the Zub folder with the game's dosbox.conf. The
// complete form also names the game, says what it installs, unpacks the game's update archive when
// there is one, and stops with a message when the archive is missing.
enum class LaunchBatchForm { minimal, complete };
std::string launchBatch(const std::string& shortName, const std::string& longName,
                        LaunchBatchForm form = LaunchBatchForm::complete);

// ---- Archives ------------------------------------------------------------------------------------

// A zip archive whose entries all carry one time: each entry is written to a staging folder and
// stamped first. Only file entries are written; folders come out of the entry paths on unpacking.
// The staging folder is made afresh and removed again by close().
class StampedZip {
public:
    StampedZip(const std::filesystem::path& archive, const std::filesystem::path& stage, long long time);

    void text(const std::string& entry, std::string_view content, bool compress = true);
    void copy(const std::string& entry, const std::filesystem::path& source, bool compress = true);
    void close();

private:
    void add(const std::string& entry, const std::filesystem::path& staged, bool compress);

    zub::ZipWriter writer_;
    std::filesystem::path stage_;
    long long time_;
};

// A whole archive of (entry, content) pairs, staged beside it.
void writeStampedZip(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& entries,
                     long long time);

// ---- Pictures ------------------------------------------------------------------------------------

struct Rgb {
    unsigned char r, g, b;
};

// Pixels row by row, three bytes each.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// A picture drawn by a function of the pixel position.
template <typename Draw>
Pixels drawPixels(int width, int height, Draw draw) {
    Pixels pixels{width, height, {}};
    pixels.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = draw(x, y);
            pixels.rgb.insert(pixels.rgb.end(), {c.r, c.g, c.b});
        }
    }
    return pixels;
}

// Encodes the pixels in the format the extension names (".jpg" at quality 90, ".png", ".gif" with the
// picture's own colours when it has no more than 256, ".bmp" uncompressed 24-bit) without any
// metadata, so that only the pixels decide the bytes.
std::string encodePicture(const Pixels& pixels, const std::string& extension);

} // namespace zubcollection
