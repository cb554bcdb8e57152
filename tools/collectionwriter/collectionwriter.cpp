/*
 * Builds the pieces of a game collection in memory or in a staging folder and puts them on disk.
 * Metadata flows from GameRecord through recordElements into MetadataXml, whose text grows with
 * each call until finish() returns the whole document for writeFile. Launch batches are assembled
 * as a list of lines and joined by dosText. Archives pass through StampedZip, where entries are
 * staged, stamped and registered first and close() must come last. Pictures enter through
 * encodePicture, which checks the pixel buffer once and then hands it to the encoder for the
 * extension. Failures to write or encode are reported as exceptions.
 */
#include "collectionwriter.h"

#include "collections/collection.h"
#include "base/platform.h"

#include "base/image.h"

#include <gif_lib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zubcollection {

// ---- Files and text ------------------------------------------------------------------------------

void writeFile(const fs::path& file, std::string_view content) {
    // A bare file name has an empty parent path, which create_directories would reject, so the
    // folder step is skipped for it.
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so an error that appears only then, such as a full disk, still
    // sets the stream state tested next.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    // Stream buffer iterators take every byte as it is; formatted reading would skip white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dosText(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its CR LF too, and an empty list gives an empty text.
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

namespace {

// Appends straight to the caller's text, so MetadataXml::element needs no temporary string. Quotes
// pass through unchanged, so the result suits element text but not attribute values.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

} // namespace

std::string xmlEscape(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

// ---- Metadata XML --------------------------------------------------------------------------------

MetadataXml::MetadataXml(MetadataXmlFormat format) : format_(std::move(format)) {
    text_ += format_.declaration;
    text_ += format_.lineEnd;
    text_ += "<";
    text_ += format_.root;
    text_ += ">";
    text_ += format_.lineEnd;
}

void MetadataXml::open(std::string_view record) {
    text_ += "  <";
    text_ += record;
    text_ += ">";
    text_ += format_.lineEnd;
}

void MetadataXml::element(std::string_view tag, std::string_view text) {
    text_ += "    <";
    text_ += tag;
    // Only a text of no characters counts as empty; one made of blanks is written between an
    // opening and a closing tag.
    if (text.empty() && format_.selfClosingEmpty) {
        text_ += " />";
    } else {
        text_ += ">";
        appendEscaped(text_, text);
        text_ += "</";
        text_ += tag;
        text_ += ">";
    }
    text_ += format_.lineEnd;
}

void MetadataXml::close(std::string_view record) {
    text_ += "  </";
    text_ += record;
    text_ += ">";
    text_ += format_.lineEnd;
}

void MetadataXml::game(const MetadataElements& elements) {
    open("Game");
    for (const auto& [tag, text] : elements) element(tag, text);
    close("Game");
}

// Works on a copy of the text, so the builder stays open: further records can be added and
// finish() called again.
std::string MetadataXml::finish() const { return text_ + "</" + format_.root + ">" + format_.lineEnd; }

std::string applicationPath(const std::string& collectionVersion, const std::string& shortName,
                            const std::string& launchName) {
    std::string path = zub::getCollectionRootDirToken(collectionVersion) + "\\" +
                       zub::getCollectionGamesDirToken(collectionVersion) + "\\";
    // C64 Dreams has no configuration folder level in its path. For the others only the last
    // component of the folder is taken, so the "." passed as root does not reach the result.
    if (collectionVersion != zub::C64DREAMS)
        path += zub::getCollectionGamesConfDir(".", collectionVersion).filename().string() + "\\";
    return path + shortName + "\\" + launchName + (collectionVersion == zub::C64DREAMS ? ".cmd" : ".bat");
}

MetadataElements recordElements(const GameRecord& game, const std::string& collectionVersion) {
    MetadataElements elements;
    const auto add = [&elements](const char* tag, const std::string& text) {
        // Dropping empty texts here means the calls below can pass every field without testing it.
        if (!text.empty()) elements.emplace_back(tag, text);
    };
    add("Title", game.title);
    // ApplicationPath is never dropped, because the path always holds separators and an extension.
    add("ApplicationPath",
        applicationPath(collectionVersion, game.shortName, game.launchName.empty() ? game.title : game.launchName));
    // The year is tested before the suffix is added, since the suffix alone would count as text
    // and be written. "1990" becomes "1990-06-01T00:00:00-07:00".
    add("ReleaseDate", game.year.empty() ? "" : game.year + "-06-01T00:00:00-07:00");
    add("Genre", game.genre);
    add("Developer", game.developer);
    add("Publisher", game.publisher);
    add("Notes", game.notes);
    add("ManualPath", game.manualPath);
    return elements;
}

fs::path metadataXmlFile(const fs::path& collection, const std::string& collectionVersion) {
    return collection / "xml" / "all" / (zub::getCollectionMetadataID(collectionVersion) + ".xml");
}

void writeMetadataXml(const fs::path& collection, const std::vector<GameRecord>& games,
                      const std::string& collectionVersion, const MetadataXmlFormat& format) {
    MetadataXml xml(format);
    for (const GameRecord& game : games) xml.game(recordElements(game, collectionVersion));
    writeFile(metadataXmlFile(collection, collectionVersion), xml.finish());
}

// ---- Launch batches ------------------------------------------------------------------------------

std::string launchBatch(const std::string& shortName, const std::string& longName, LaunchBatchForm form) {
    const bool complete = form == LaunchBatchForm::complete;
    const std::string archive = longName + ".zip";
    std::vector<std::string> lines = {"@echo off"};
    if (complete) lines.push_back("rem " + longName);
    lines.push_back("cd /d \"%~dp0..\\..\\..\"");
    // The game's folder marks it as installed. The archive must therefore unpack to a folder with
    // the short name, or the batch would unpack again on every start.
    lines.push_back("if exist \".\\ZubDOS\\" + shortName + "\\\" goto play");
    if (complete) {
        lines.push_back("if not exist \".\\ZubDOS\\" + archive + "\" goto missing");
        lines.push_back("echo Installing " + longName + "...");
    }
    // -o overwrites without asking, so the batch does not stop at a prompt; -q keeps unzip quiet.
    lines.push_back("\".\\util\\unzip.exe\" -o -q \".\\ZubDOS\\" + archive + "\" -d \".\\ZubDOS\"");
    // The update is unpacked after the game's archive so that its files replace the older ones.
    if (complete)
        lines.push_back("if exist \".\\Update\\!dos\\" + archive + "\" \".\\util\\unzip.exe\" -o -q " +
                        "\".\\Update\\!dos\\" + archive + "\" -d \".\\ZubDOS\"");
    lines.push_back(":play");
    // DOSBox reads the -conf files in order, so settings in options.conf override those in the
    // game's dosbox.conf.
    lines.push_back("\".\\emulators\\dosbox\\DOSBox.exe\" -conf \".\\ZubDOS\\!dos\\" + shortName +
                    "\\dosbox.conf\" -conf \".\\emulators\\dosbox\\options.conf\" -noconsole");
    if (complete) {
        // Without "goto end" the batch would run on into the message for a missing archive after
        // the game ends.
        lines.insert(lines.end(),
                     {"goto end", ":missing", "echo " + archive + " is not in the ZubDOS folder.", "pause", ":end"});
    }
    return dosText(lines);
}

// ---- Archives ------------------------------------------------------------------------------------

StampedZip::StampedZip(const fs::path& archive, const fs::path& stage, long long time)
    : writer_(archive), stage_(stage), time_(time) {
    // Everything already in the stage folder is deleted, so it must be a folder that holds nothing
    // else of value.
    fs::remove_all(stage_);
    fs::create_directories(stage_);
}

// The entry name doubles as the path below the stage folder, so entry names should be distinct: a
// repeated one replaces the staged file of the first.
void StampedZip::text(const std::string& entry, std::string_view content, bool compress) {
    const fs::path staged = stage_ / entry;
    writeFile(staged, content);
    add(entry, staged, compress);
}

// Works on a copy so that stamping leaves the source file's own time alone.
void StampedZip::copy(const std::string& entry, const fs::path& source, bool compress) {
    const fs::path staged = stage_ / entry;
    fs::create_directories(staged.parent_path());
    fs::copy_file(source, staged, fs::copy_options::overwrite_existing);
    add(entry, staged, compress);
}

// The writer reads the staged files when it closes.
void StampedZip::close() {
    // The order matters: removing the stage folder first would take the files away before the
    // writer has read them.
    writer_.close();
    fs::remove_all(stage_);
}

void StampedZip::add(const std::string& entry, const fs::path& staged, bool compress) {
    // Stamped after the content is in place, because writing to the file would set a new time.
    zub::setModificationTime(staged, time_);
    writer_.addFile(entry, staged, compress);
}

void writeStampedZip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries,
                     long long time) {
    // The stage folder is named after the archive, so "a/game.zip" uses "a/.stage-game.zip" and
    // archives side by side do not share one.
    StampedZip zip(archive, archive.parent_path() / (".stage-" + archive.filename().string()), time);
    for (const auto& [entry, content] : entries) zip.text(entry, content);
    zip.close();
}

// ---- Pictures ------------------------------------------------------------------------------------

namespace {

struct GifBytes {
    std::string bytes;
};

// Called by giflib for each piece of output, with UserData being the pointer given to EGifOpen.
// Returning the full length reports success; giflib takes a smaller count as a write error.
int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<GifBytes*>(gif->UserData)->bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

// One frame with a global colour table: the picture's own colours when it has no more than 256,
// else giflib's median cut.
std::string encodeGif(const Pixels& pixels) {
    const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    std::vector<GifColorType> colours;
    // Maps a colour packed as 0xRRGGBB to its place in the table, so 255, 128, 0 has the key
    // 0xFF8000. Places are given in order of first appearance, which makes the table depend on the
    // pixels alone.
    std::map<std::uint32_t, GifByteType> indexOf;
    std::vector<GifByteType> indices(count);
    bool exact = true;
    for (size_t i = 0; i < count && exact; ++i) {
        const std::uint32_t key = (std::uint32_t{pixels.rgb[3 * i]} << 16) | (std::uint32_t{pixels.rgb[3 * i + 1]} << 8) |
                                  pixels.rgb[3 * i + 2];
        auto found = indexOf.find(key);
        if (found == indexOf.end()) {
            // The 257th distinct colour ends the exact attempt. Up to there the highest index is
            // 255, which fits a GifByteType.
            if (colours.size() == 256) {
                exact = false;
                break;
            }
            found = indexOf.emplace(key, static_cast<GifByteType>(colours.size())).first;
            colours.push_back({pixels.rgb[3 * i], pixels.rgb[3 * i + 1], pixels.rgb[3 * i + 2]});
        }
        indices[i] = found->second;
    }
    int size = 256;
    if (exact) {
        // A GIF colour table has a power of two entries, at least 2. Five colours give a size of
        // 8, with three unused black entries at the end.
        size = 2;
        while (size < static_cast<int>(colours.size())) size *= 2;
        colours.resize(static_cast<size_t>(size), GifColorType{0, 0, 0});
    } else {
        // GifQuantizeBuffer wants one plane per colour component. It fills indices anew, so the
        // part written by the abandoned exact attempt does not matter.
        std::vector<GifByteType> red(count), green(count), blue(count);
        for (size_t i = 0; i < count; ++i) {
            red[i] = pixels.rgb[3 * i];
            green[i] = pixels.rgb[3 * i + 1];
            blue[i] = pixels.rgb[3 * i + 2];
        }
        colours.assign(256, GifColorType{0, 0, 0});
        if (GifQuantizeBuffer(static_cast<unsigned>(pixels.width), static_cast<unsigned>(pixels.height), &size,
                              red.data(), green.data(), blue.data(), indices.data(), colours.data()) == GIF_ERROR)
            throw std::runtime_error("cannot choose the colours of a .gif picture");
        // The quantizer sets size to the number of colours it really used, which can be below 256,
        // so it is rounded up as well: 100 becomes 128.
        int padded = 2;
        while (padded < size) padded *= 2;
        size = padded;
    }
    GifBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) throw std::runtime_error(std::string("cannot encode a .gif picture: ") + GifErrorString(error));
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    // The chain stops at the first failure, and a null map is never passed on. The image has no
    // colour table of its own and uses the global one.
    bool ok = map && EGifPutScreenDesc(gif, pixels.width, pixels.height, 8, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, pixels.width, pixels.height, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < pixels.height; ++y)
        ok = EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(pixels.width),
                         pixels.width) != GIF_ERROR;
    // giflib keeps its own copy of the map from the screen descriptor, so this one can go before
    // the file is closed; a null map is accepted.
    GifFreeMapObject(map);
    // Closing is evaluated before ok, so the handle is closed after a failed step too. It also
    // writes the GIF trailer, so the bytes are complete only from here on.
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok) throw std::runtime_error("cannot encode a .gif picture");
    return out.bytes;
}

// Appends the lowest bytes of the value, least significant first, as BMP headers need: 54 in 4
// bytes becomes 36 00 00 00 in hexadecimal.
void putLittle(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An uncompressed 24-bit BMP, rows from the bottom up.
std::string encodeBmp(const Pixels& pixels) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
    // row of 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(pixels.width) * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = rowBytes * static_cast<std::uint32_t>(pixels.height);
    std::string out = "BM";
    // The pixels start after 54 bytes of headers, 14 for the file and 40 for the picture. A 2 by 2
    // picture has rows of 8 bytes, 16 bytes of data and a file size of 70.
    putLittle(out, 54 + dataSize, 4);
    putLittle(out, 0, 4);
    putLittle(out, 54, 4);
    putLittle(out, 40, 4);
    putLittle(out, static_cast<std::uint32_t>(pixels.width), 4);
    // A positive height tells readers that the bottom row comes first, which the loop below must
    // match.
    putLittle(out, static_cast<std::uint32_t>(pixels.height), 4);
    putLittle(out, 1, 2);
    putLittle(out, 24, 2);
    putLittle(out, 0, 4);
    putLittle(out, dataSize, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 0, 4);
    putLittle(out, 0, 4);
    for (int y = pixels.height - 1; y >= 0; --y) {
        const unsigned char* row = pixels.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(pixels.width) * 3;
        for (int x = 0; x < pixels.width; ++x) {
            // BMP stores blue, green, red, the reverse of the order in Pixels.
            out += static_cast<char>(row[3 * x + 2]);
            out += static_cast<char>(row[3 * x + 1]);
            out += static_cast<char>(row[3 * x]);
        }
        out.append(rowBytes - static_cast<std::uint32_t>(pixels.width) * 3, '\0');
    }
    return out;
}

} // namespace

// The extension is matched exactly, with its dot and in lower case; ".PNG" ends in the exception
// at the bottom.
std::string encodePicture(const Pixels& pixels, const std::string& extension) {
    // The encoders index the buffer without checks of their own and rely on this test; a 2 by 2
    // picture must bring exactly 12 bytes. The signs are tested first, since a negative size would
    // turn huge in the conversion.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgb.size() != static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 3)
        throw std::invalid_argument("the pixels do not fill the picture");
    if (extension == ".gif") return encodeGif(pixels);
    if (extension == ".bmp") return encodeBmp(pixels);
    zub::Image image(pixels.width, pixels.height, 3);
    image.pixels.assign(pixels.rgb.begin(), pixels.rgb.end());
    if (extension == ".jpg" || extension == ".jpeg") return zub::encodeJpeg(image, 90);
    if (extension == ".png") return zub::encodePng(image);
    throw std::invalid_argument("no picture format for the extension " + extension);
}

} // namespace zubcollection
