#include "collectionwriter.h"

#include "collections/collection.h"
#include "base/platform.h"

#include <vips/vips.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zubcollection {

// ---- Files and text ------------------------------------------------------------------------------

void writeFile(const fs::path& file, std::string_view content) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dosText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

namespace {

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

std::string MetadataXml::finish() const { return text_ + "</" + format_.root + ">" + format_.lineEnd; }

std::string applicationPath(const std::string& collectionVersion, const std::string& shortName,
                            const std::string& launchName) {
    std::string path = zub::getCollectionRootDirToken(collectionVersion) + "\\" +
                       zub::getCollectionGamesDirToken(collectionVersion) + "\\";
    if (collectionVersion != zub::C64DREAMS)
        path += zub::getCollectionGamesConfDir(".", collectionVersion).filename().string() + "\\";
    return path + shortName + "\\" + launchName + (collectionVersion == zub::C64DREAMS ? ".cmd" : ".bat");
}

MetadataElements recordElements(const GameRecord& game, const std::string& collectionVersion) {
    MetadataElements elements;
    const auto add = [&elements](const char* tag, const std::string& text) {
        if (!text.empty()) elements.emplace_back(tag, text);
    };
    add("Title", game.title);
    add("ApplicationPath",
        applicationPath(collectionVersion, game.shortName, game.launchName.empty() ? game.title : game.launchName));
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
    lines.push_back("if exist \".\\ZubDOS\\" + shortName + "\\\" goto play");
    if (complete) {
        lines.push_back("if not exist \".\\ZubDOS\\" + archive + "\" goto missing");
        lines.push_back("echo Installing " + longName + "...");
    }
    lines.push_back("\".\\util\\unzip.exe\" -o -q \".\\ZubDOS\\" + archive + "\" -d \".\\ZubDOS\"");
    if (complete)
        lines.push_back("if exist \".\\Update\\!dos\\" + archive + "\" \".\\util\\unzip.exe\" -o -q " +
                        "\".\\Update\\!dos\\" + archive + "\" -d \".\\ZubDOS\"");
    lines.push_back(":play");
    lines.push_back("\".\\emulators\\dosbox\\DOSBox.exe\" -conf \".\\ZubDOS\\!dos\\" + shortName +
                    "\\dosbox.conf\" -conf \".\\emulators\\dosbox\\options.conf\" -noconsole");
    if (complete) {
        lines.insert(lines.end(),
                     {"goto end", ":missing", "echo " + archive + " is not in the ZubDOS folder.", "pause", ":end"});
    }
    return dosText(lines);
}

// ---- Archives ------------------------------------------------------------------------------------

StampedZip::StampedZip(const fs::path& archive, const fs::path& stage, long long time)
    : writer_(archive), stage_(stage), time_(time) {
    fs::remove_all(stage_);
    fs::create_directories(stage_);
}

void StampedZip::text(const std::string& entry, std::string_view content, bool compress) {
    const fs::path staged = stage_ / entry;
    writeFile(staged, content);
    add(entry, staged, compress);
}

void StampedZip::copy(const std::string& entry, const fs::path& source, bool compress) {
    const fs::path staged = stage_ / entry;
    fs::create_directories(staged.parent_path());
    fs::copy_file(source, staged, fs::copy_options::overwrite_existing);
    add(entry, staged, compress);
}

// The writer reads the staged files when it closes.
void StampedZip::close() {
    writer_.close();
    fs::remove_all(stage_);
}

void StampedZip::add(const std::string& entry, const fs::path& staged, bool compress) {
    zub::setModificationTime(staged, time_);
    writer_.addFile(entry, staged, compress);
}

void writeStampedZip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries,
                     long long time) {
    StampedZip zip(archive, archive.parent_path() / (".stage-" + archive.filename().string()), time);
    for (const auto& [entry, content] : entries) zip.text(entry, content);
    zip.close();
}

// ---- Pictures ------------------------------------------------------------------------------------

namespace {

std::string vipsFailure(const std::string& what) {
    std::string message = what + ": " + vips_error_buffer();
    vips_error_clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

} // namespace

std::string encodePicture(const Pixels& pixels, const std::string& extension) {
    static const bool started = VIPS_INIT("zubcollection") == 0;
    if (!started) throw std::runtime_error(vipsFailure("cannot start libvips"));
    if (pixels.rgb.size() != static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 3)
        throw std::invalid_argument("the pixels do not fill the picture");
    VipsImage* image = vips_image_new_from_memory(pixels.rgb.data(), pixels.rgb.size(), pixels.width, pixels.height,
                                                  3, VIPS_FORMAT_UCHAR);
    if (!image) throw std::runtime_error(vipsFailure("cannot make a " + extension + " picture"));
    const std::string options = extension == ".jpg" ? ".jpg[Q=90,strip]" : extension + "[strip]";
    void* buffer = nullptr;
    std::size_t length = 0;
    const int status = vips_image_write_to_buffer(image, options.c_str(), &buffer, &length, nullptr);
    g_object_unref(image);
    if (status != 0) throw std::runtime_error(vipsFailure("cannot encode a " + extension + " picture"));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

} // namespace zubcollection
