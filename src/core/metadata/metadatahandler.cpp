/*
 * Reads the collection's game metadata, copies each game's picture and manual, and keeps the
 * gamelist.xml of an output folder. parseXmlMetadata fills the record map first; processGame then
 * looks a game up, copies its files and adds or updates its entry in a gamelist that initXml or
 * newGamelist has opened, and writeXml lays the result out on disk. An index of the gamelist finds
 * existing entries, and a record of the current game's changes lets takeBackGame undo them. Both
 * hold node handles, so both are tied to a generation counter that rises whenever a gamelist is
 * opened or started anew.
 */
#include "metadata/metadatahandler.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "targets/target.h"
#include "metadata/outputnames.h"
#include "metadata/genre_mapping.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/fileops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub {

namespace {

// The second option keeps white space that is the only content of an element, so a name of one
// blank survives a rerun, while the indentation between elements is still dropped.
constexpr unsigned parseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConversionError("cannot read " + utf8Of(file));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses a UTF-8 XML file in place, in a buffer the document owns; a document that is not
// well-formed fails with its line.
void parseXml(pugi::xml_document& document, const fs::path& file) {
    // Opened at its end, so that the position gives the size. Binary mode keeps that size equal to
    // the number of bytes read.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw ConversionError("cannot read " + utf8Of(file));
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    // The document will free this buffer with pugixml's own function, so it has to come from
    // pugixml's allocator. An empty file asks for one byte, so that a null answer can only mean a
    // lack of memory.
    void* buffer = pugi::get_memory_allocation_function()(size ? size : 1);
    if (!buffer) throw ConversionError("not enough memory to read " + utf8Of(file));
    // Until it is handed to the document the buffer belongs to this function, so a failed read has
    // to free it here.
    if (!in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size))) {
        pugi::get_memory_deallocation_function()(buffer);
        throw ConversionError("cannot read " + utf8Of(file));
    }
    const pugi::xml_parse_result result =
        document.load_buffer_inplace_own(buffer, size, parseOptions, pugi::encoding_utf8);
    if (result) return;
    // The parsed buffer has changed; count the lines in the file itself.
    const std::string content = readWholeFile(file);
    const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), content.size());
    const size_t line =
        1 + static_cast<size_t>(std::count(content.begin(), content.begin() + static_cast<ptrdiff_t>(offset), '\n'));
    throw ConversionError(utf8Of(file) + " is not well-formed XML: line " + std::to_string(line) + ": " +
                             result.description());
}

std::string lastComponent(const fs::path& path) { return utf8Of(path.filename()); }

bool isLeftSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F); }

// The two ends are treated differently: the left one loses any blank isLeftSpace knows, the right
// one only carriage returns, line feeds and spaces, so a tab at the end stays. The carriage return
// matters because loadFixGenre reads in binary mode: "Puzzle\r" becomes "Puzzle".
std::string trimFixGenreField(std::string text) {
    size_t begin = 0;
    while (begin < text.size() && isLeftSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    text.erase(0, begin);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A failure (the source is a folder, the output cannot be written, ...) is the game's failure, naming
// the file and the reason.
void copyIntoKeepingTime(const fs::path& source, const fs::path& folder) {
    const fs::path target = folder / source.filename();
    std::error_code ec;
    const FileStamp from = fileStamp(source);
    if (!from.regular) throw ConversionError("cannot copy " + utf8Of(source) + " to " + utf8Of(folder) + ": it is not a file");
    // A copy made by an earlier run has the size and the modification time of its source: it is
    // left as it is. A copy cut short has another size or time (the time is set last).
    if (fileStamp(target, false) == from) return;
    // Each step runs only while ec is clear, so the message carries the reason of the first one
    // that failed. errno has to be read straight after setModificationTime, before another call
    // can change it.
    fs::create_directories(folder, ec);
    if (!ec) fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (!ec && !setModificationTime(target, from)) ec = std::error_code(errno, std::generic_category());
    if (ec) throw ConversionError("cannot copy " + utf8Of(source) + " to " + utf8Of(folder) + ": " + ec.message());
}

// ---- Gamelist layout ----------------------------------------------------------------------------

bool isTextNode(const pugi::xml_node& node) {
    // Plain text and CDATA count alike, and CDATA goes out as escaped text. Comments and
    // processing instructions are neither text nor element, so the layout leaves them out.
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool isBlankLine(std::string_view line);
size_t lineBreakAt(std::string_view text, size_t i);

// Text that, as the layout writes it, holds nothing but XML white space, which a reader drops
// between elements: its line breaks become line feeds and the whole lines inside it that are blank
// are left out, so only its first and last pieces must be spaces or tabs.
bool isBlankText(std::string_view text) {
    const auto spacesOnly = [](std::string_view piece) { return piece.find_first_not_of(" \t") == std::string_view::npos; };
    size_t start = 0;
    bool first = true;
    for (size_t i = 0; i < text.size();) {
        const size_t n = lineBreakAt(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        const std::string_view piece = text.substr(start, i - start);
        // The first piece shares its output line with the tag before it, so only spaces and tabs
        // pass there. A middle piece is a whole line that endLine drops if it is blank in the
        // wider sense: a no-break space passes in the middle but counts as content at either end.
        if (!(first ? spacesOnly(piece) : isBlankLine(piece))) return false;
        first = false;
        i += n;
        start = i;
    }
    return spacesOnly(text.substr(start));
}

// A child the layout writes: an element, or text that is not blank.
bool isWritten(const pugi::xml_node& node) {
    return node.type() == pugi::node_element || (isTextNode(node) && !isBlankText(node.value()));
}

// Lays out the gamelist and hands on its lines, leaving out those that are empty or blank, joined by
// line feeds. It keeps only the current line in memory, so a large gamelist streams to its file.
class GamelistLayout {
public:
    // The sink gets the line feeds and the lines as separate pieces, in output order.
    explicit GamelistLayout(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}

    // Text collects in line_ until a line break ends it, which may come in a later call: "a\r\nb"
    // hands on "a" and keeps "b". The search stops at each byte that can begin a line break; 0xC2
    // and 0xE2 begin other characters too, such as the pound sign (C2 A3), and then lineBreakAt
    // answers 0 and the scan moves on one byte.
    void put(std::string_view text) {
        size_t start = 0;
        for (size_t i = text.find_first_of("\r\n\xC2\xE2"); i != std::string_view::npos;
             i = text.find_first_of("\r\n\xC2\xE2", i)) {
            const size_t n = lineBreakAt(text, i);
            if (n == 0) {
                ++i;
                continue;
            }
            line_.append(text.data() + start, i - start);
            endLine();
            i += n;
            start = i;
        }
        line_.append(text.data() + start, text.size() - start);
    }

    // An element or attribute name goes out whole: the reader takes bytes such as those of U+2028
    // as part of a name, and a line break inside it would make the file unreadable.
    void putName(std::string_view name) { line_.append(name); }

    // The runs between special characters go through put, so line breaks in the text still end
    // output lines. The quote is escaped as well because attribute values use this method too.
    void putEscaped(std::string_view text) {
        size_t start = 0;
        while (true) {
            const size_t special = text.find_first_of("&<>\"", start);
            if (special == std::string_view::npos) {
                put(text.substr(start));
                return;
            }
            put(text.substr(start, special - start));
            switch (text[special]) {
            case '&': put("&amp;"); break;
            case '<': put("&lt;"); break;
            case '>': put("&gt;"); break;
            default: put("&quot;"); break;
            }
            start = special + 1;
        }
    }

    // An attribute value: escaped like text, and its tabs and line breaks written as character
    // references. Raw, they would end the output line here and come back as blanks when the file is
    // read again (attribute values are normalised), so every rerun would change the value.
    void putAttributeValue(std::string_view text) {
        // start marks the first byte not yet written. The piece before a reference goes out first,
        // then the reference, then start jumps past the whole character. A CR LF pair gives two
        // references, "&#13;&#10;", so both characters come back on reading.
        size_t start = 0;
        for (size_t i = 0; i < text.size();) {
            const char* reference = nullptr;
            size_t length = 1;
            if (text[i] == '\t') {
                reference = "&#9;";
            } else if (text[i] == '\n') {
                reference = "&#10;";
            } else if (text[i] == '\r') {
                reference = "&#13;";
            } else if (text.substr(i).starts_with("\xC2\x85")) {
                // These characters take two or three bytes in UTF-8, so length skips the whole
                // sequence; a leftover byte would make the output invalid.
                reference = "&#133;", length = 2;
            } else if (text.substr(i).starts_with("\xE2\x80\xA8")) {
                reference = "&#8232;", length = 3;
            } else if (text.substr(i).starts_with("\xE2\x80\xA9")) {
                reference = "&#8233;", length = 3;
            }
            if (!reference) {
                ++i;
                continue;
            }
            putEscaped(text.substr(start, i - start));
            put(reference);
            i += length;
            start = i;
        }
        putEscaped(text.substr(start));
    }

    // Writes an element in one of four shapes: self-closed when it has no content, on one line
    // around a single text, unindented when text stands beside elements, and otherwise with its
    // child elements indented three blanks per level, so depth 2 begins with six. It calls itself
    // for each level, which is why initXml limits the depth of what it loads.
    void element(const pugi::xml_node& element, int depth) {
        const std::string indent(static_cast<size_t>(depth) * 3, ' ');
        put(indent);
        startTag(element);
        pugi::xml_node first;
        // Only elements and text are counted, so an element that holds nothing but a comment is
        // closed as an empty one.
        size_t children = 0;
        for (const pugi::xml_node& child : element.children()) {
            if (child.type() != pugi::node_element && !isTextNode(child)) continue;
            if (children++ == 0) first = child;
        }
        if (children == 0) {
            put("/>\n");
            return;
        }
        // A single text is written even when it is blank, which keeps a value of one space as it
        // was read.
        if (children == 1 && isTextNode(first)) {
            put(">");
            putEscaped(first.value());
            put("</");
            putName(element.name());
            put(">\n");
            return;
        }
        // Blank text between elements does not make the content mixed. It is dropped, and the
        // children are laid out in the usual way.
        bool mixed = false;
        for (const pugi::xml_node& child : element.children()) mixed = mixed || (isTextNode(child) && isWritten(child));
        if (mixed) {
            // Text beside elements (only in a hand-edited file) goes out as it stands: indenting it
            // would add blanks to the text, so every rerun would change it and what reads it.
            put(">");
            for (const pugi::xml_node& child : element.children()) inlined(child);
            put("</");
            putName(element.name());
            put(">\n");
            return;
        }
        put(">\n");
        for (const pugi::xml_node& child : element.children())
            if (child.type() == pugi::node_element) this->element(child, depth + 1);
        put(indent);
        put("</");
        putName(element.name());
        put(">\n");
    }

    // A node inside mixed content, with nothing added around it.
    void inlined(const pugi::xml_node& node) {
        if (!isWritten(node)) return;
        if (isTextNode(node)) {
            putEscaped(node.value());
            return;
        }
        startTag(node);
        const auto children = node.children();
        // Asks isWritten rather than counting children, so an element that holds only blank text
        // closes itself here, whereas element() keeps a single blank text.
        if (std::none_of(children.begin(), children.end(), isWritten)) {
            put("/>");
            return;
        }
        put(">");
        for (const pugi::xml_node& child : node.children()) inlined(child);
        put("</");
        putName(node.name());
        put(">");
    }

    // Hands on a last line that no line break has ended; if nothing is waiting it does nothing.
    void finish() { endLine(); }

private:
    // "<name" and the attributes.
    void startTag(const pugi::xml_node& element) {
        // Stops before the closing bracket, so that the caller can end the tag with ">" or "/>".
        put("<");
        putName(element.name());
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            put(" ");
            putName(attribute.name());
            put("=\"");
            putAttributeValue(attribute.value());
            put("\"");
        }
    }

    // The line feed goes out before each line but the first. A dropped line therefore leaves no
    // gap, and the text does not end with a line feed.
    void endLine() {
        if (!isBlankLine(line_)) {
            if (!first_) sink_("\n");
            sink_(line_);
            first_ = false;
        }
        line_.clear();
    }

    std::function<void(std::string_view)> sink_;
    std::string line_;
    bool first_ = true;
};

// Writes its own XML declaration and hands on only the elements of the document, so a declaration
// read from an existing file is not written twice.
void layOut(const Gamelist& gamelist, GamelistLayout& layout) {
    layout.put("<?xml version=\"1.0\" ?>\n");
    for (const pugi::xml_node& node : gamelist.children())
        if (node.type() == pugi::node_element) layout.element(node, 0);
    layout.finish();
}

// Length of the line break at text[i] (CR, LF, CR LF, U+0085, U+2028, U+2029), or 0.
size_t lineBreakAt(std::string_view text, size_t i) {
    // Positions past the end read as 0, so a sequence cut off by the end of the text is no line
    // break, and a CR as the last byte counts as a break of length 1.
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    if (at(i) == '\r') return at(i + 1) == '\n' ? 2 : 1;
    if (at(i) == '\n') return 1;
    if (at(i) == 0xC2 && at(i + 1) == 0x85) return 2;
    if (at(i) == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) return 3;
    return 0;
}

// Length of a white-space character at text[i], or 0.
size_t spaceAt(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = at(i);
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F)) return 1;
    if (c == 0xC2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) return 2;
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;                  // U+1680
    // The lower bound at the end turns away the 0 that at() gives past the end, which would pass
    // the test for 0x8A or less. A dash such as E2 80 94 fails the upper one and is not white
    // space.
    if (c == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) <= 0x8A || at(i + 2) == 0xA8 || at(i + 2) == 0xA9 ||
                                          at(i + 2) == 0xAF) && at(i + 2) >= 0x80)
        return 3;                                                                       // U+2000-200A, 2028, 2029, 202F
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;                  // U+205F
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;                  // U+3000
    return 0;
}

// An empty line counts as blank. Stepping by the length spaceAt gives keeps the scan on character
// boundaries.
bool isBlankLine(std::string_view line) {
    for (size_t i = 0; i < line.size();) {
        const size_t n = spaceAt(line, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

} // namespace

// For a single question: the bounds are built anew, so nothing resolved here is kept for the next
// call.
std::optional<std::string> outsideCollection(const fs::path& path, const fs::path& collectionDir) {
    return CollectionBounds(collectionDir).outside(path);
}

// Nothing is resolved yet; the first call of outside does that and keeps the result, or its error.
CollectionBounds::CollectionBounds(fs::path collectionDir) : collectionDir_(std::move(collectionDir)) {}

// Resolving a path asks the file system about each of its parts, so the resolved folder is kept in
// folders_ and files in the same folder share that work. The kept result holds for the life of
// this object, so a folder link changed meanwhile is not noticed.
fs::path CollectionBounds::resolved(const fs::path& path, std::error_code& ec) {
    // Only an absolute path without "." or ".." parts, whose last part is no symbolic link, is
    // taken as its folder resolved and its name: a relative one follows the working folder.
    const bool plain = path.is_absolute() && path.has_filename() &&
                       std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
    if (!plain || fs::is_symlink(fs::symlink_status(path, ec))) return fs::weakly_canonical(path, ec);
    // The look at the link may have left an error for a path that does not exist, which is no
    // failure here, as the name is simply added to its folder.
    ec.clear();
    const fs::path folder = path.parent_path();
    auto known = folders_.find(folder);
    if (known == folders_.end()) {
        // A folder that cannot be resolved is not stored, so a later call tries it again.
        const fs::path resolvedFolder = fs::weakly_canonical(folder, ec);
        if (ec) return {};
        known = folders_.emplace(folder, resolvedFolder).first;
    }
    return known->second / path.filename();
}

// Answers nothing for a path inside the collection folder and the reason in words for any other.
// Links and ".." are followed before the comparison, so what counts is where the path leads, not
// how it is spelled.
std::optional<std::string> CollectionBounds::outside(const fs::path& path) {
    if (!root_) root_ = fs::weakly_canonical(collectionDir_, rootError_);
    // Without a usable root nothing can be shown to lie inside it, so each path asked about is
    // refused with this reason.
    if (rootError_ || root_->empty())
        return "the collection folder \"" + utf8Of(collectionDir_) + "\" cannot be resolved" +
               (rootError_ ? " (" + rootError_.message() + ")" : std::string());
    const fs::path& root = *root_;
    std::error_code pathError;
    const fs::path target = resolved(path, pathError);
    if (pathError) return "it cannot be resolved (" + pathError.message() + ")";
    // Compares part by part, not as text: "/data/games2/a" is outside "/data/games", because
    // "games2" differs from "games" although the text begins alike. A target with no part left
    // over is the collection folder itself, which does not count as inside.
    const auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    // A trailing separator of the folder leaves an empty last component.
    const bool inside = (rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty())) &&
                        targetAt != target.end();
    if (inside) return std::nullopt;
    return "it resolves to " + utf8Of(target) + ", outside the collection folder " + utf8Of(root);
}

// bounds_ is built from the member collectionDir, since the argument has been moved from by then.
// The class therefore has to declare collectionDir before bounds_, as members are initialised in
// the order of declaration.
MetadataHandler::MetadataHandler(fs::path scriptDir_, fs::path collectionDir_, std::string collectionVersion_,
                                 const ImageCaches& cache_, Logger& logger_)
    : scriptDir(std::move(scriptDir_)), collectionDir(std::move(collectionDir_)),
      collectionVersion(std::move(collectionVersion_)), cache(cache_), logger(logger_), bounds_(collectionDir) {
    fixGenres = loadFixGenre(scriptDir, collectionVersion, &logger);
}

// A missing element and an empty one give the same absent answer, so callers need only one test.
// Only the first child is looked at, and it must be text.
std::optional<std::string> MetadataHandler::getNode(const pugi::xml_node& element, const char* tag) {
    const pugi::xml_node child = element.child(tag);
    if (!child) return std::nullopt;
    const pugi::xml_node text = child.first_child();
    if (!text || !isTextNode(text)) return std::nullopt;
    return std::string(text.value());
}

// Builds the records in a local map and replaces metadatas at the end, so an XML file that cannot
// be parsed leaves the earlier records alone. A missing file is no error: it gives an empty map.
const std::map<std::string, DosGame>& MetadataHandler::parseXmlMetadata() {
    const fs::path file = getCollectionMetadataDir(collectionDir) / pathOfUtf8(getCollectionMetadataID(collectionVersion) + ".xml");
    std::map<std::string, DosGame> records;
    if (fs::exists(file)) {
        pugi::xml_document document;
        parseXml(document, file);
        std::vector<std::string> gamesDirs;
        for (const auto& [id, dirs] : zubCollectionsDirs) gamesDirs.push_back(dirs.gamesDir);

        for (const pugi::xpath_node& found : document.select_nodes("//Game")) {
            const pugi::xml_node game = found.node();
            const std::optional<std::string> title = getNode(game, "Title");
            // An entry titled like the games folder of a collection is passed over without a
            // message, before the checks that would log it as an error.
            if (title && std::find(gamesDirs.begin(), gamesDirs.end(), *title) != gamesDirs.end()) continue;
            // The try covers one game, so a record with a missing field is logged and costs only
            // that game.
            try {
                if (!title) throw ConversionError("MissingTitle");
                const auto applicationPath = getNode(game, "ApplicationPath");
                if (!applicationPath) throw ConversionError("MissingApplicationPath");
                std::vector<std::string> pieces;
                size_t start = 0;
                for (size_t pos; (pos = applicationPath->find('\\', start)) != std::string::npos; start = pos + 1)
                    pieces.push_back(applicationPath->substr(start, pos - start));
                pieces.push_back(applicationPath->substr(start));
                // The last piece is the launch file and the one before it the game's folder, so at
                // least two are needed: "Games\doom\Doom (1993).bat" gives the dosname "doom" and
                // the metadataname "Doom (1993)".
                if (pieces.size() < 2) throw ConversionError("ApplicationPathWithoutBackslash");
                DosGame record;
                record.dosname = pieces[pieces.size() - 2];
                const std::string& launch = pieces.back();
                const size_t dot = launch.rfind('.');
                // Cut at the last dot, so "Game v1.2.bat" keeps "Game v1.2".
                record.metadataname = dot == std::string::npos ? launch : launch.substr(0, dot);
                record.name = *title;
                record.desc = getNode(game, "Notes").value_or("");
                // The first four characters are the year: "1993-12-10" gives "1993".
                if (const auto date = getNode(game, "ReleaseDate")) record.year = date->substr(0, 4);
                record.developer = getNode(game, "Developer");
                record.publisher = getNode(game, "Publisher");
                // The pieces are kept with their blanks, so "Action; Puzzle" gives "Action" and "
                // Puzzle"; mapGenres trims them later.
                if (const auto genre = getNode(game, "Genre")) {
                    size_t from = 0;
                    for (size_t pos; (pos = genre->find(';', from)) != std::string::npos; from = pos + 1)
                        record.genres.push_back(genre->substr(from, pos - from));
                    record.genres.push_back(genre->substr(from));
                }
                if (const auto manual = getNode(game, "ManualPath"))
                    record.manual = pathOfUtf8(localOSPath(utf8Of(collectionDir / pathOfUtf8(*manual))));
                // The picture is looked up by title first and by folder name only when that finds
                // nothing.
                record.frontPic = findPics(record.name, cache);
                if (!record.frontPic) record.frontPic = findPics(record.dosname, cache);
                // The key is in lower case, as metadataKey builds it for the search. A later
                // record with the same folder name replaces the earlier one. std::move is only a
                // cast, so dosname can still be read for the key.
                records[toLowerText(record.dosname)] = std::move(record);
            } catch (const std::exception& failure) {
                logger.log("  Error " + std::string(failure.what()) + " while getting metadata for " +
                               title.value_or("") + "\n",
                           LogLevel::Error);
            }
        }
    }
    metadatas = std::move(records);
    logger.log("Loaded " + std::to_string(metadatas.size()) + " metadatas");
    return metadatas;
}

// Has to agree with the keys parseXmlMetadata stores: "DOOM" is looked up as "doom". The one
// exception adds a final dot that the game's name lacks here.
std::string metadataKey(const std::string& game) { return game == "H.E.R.O" ? "h.e.r.o." : toLowerText(game); }

std::optional<DosGame> MetadataHandler::handleMetadata(const std::string& game) {
    const std::string name = game == "H.E.R.O" ? "H.E.R.O." : game;
    const auto found = metadatas.find(metadataKey(game));
    if (found == metadatas.end()) {
        logger.error("  No metadata found for " + name);
        return std::nullopt;
    }
    // A copy, so the paths changed below leave the stored record as it was loaded.
    DosGame record = found->second;
    std::string genres;
    for (size_t i = 0; i < record.genres.size(); ++i) genres += (i ? " | " : "") + record.genres[i];
    logger.log("  Metadata: " + record.name + " (" + record.year.value_or("no year") + "), genres: " + genres);
    const auto keepInside = [&](std::optional<fs::path>& file, const char* what) {
        if (!file) return;
        std::string reason;
        const fs::path named = *file;
        // The path is replaced by the one found on disk, or dropped with a warning when it leads
        // out of the collection. The game itself goes on without that file.
        file = fileInCollection(named, bounds_, &reason, &logger);
        if (!file) logger.warn("  The " + std::string(what) + " " + utf8Of(named) + " of " + name + " is not copied: " + reason);
    };
    keepInside(record.frontPic, "picture");
    keepInside(record.manual, "manual");
    return record;
}

std::optional<fs::path> fileInCollection(const fs::path& file, const fs::path& collectionDir, std::string* refused,
                                         Logger* logger) {
    // These bounds live for one call; a caller with many files keeps its own CollectionBounds and
    // uses the other overload, which shares the resolved folders.
    CollectionBounds bounds(collectionDir);
    return fileInCollection(file, bounds, refused, logger);
}

std::optional<fs::path> fileInCollection(const fs::path& file, CollectionBounds& bounds, std::string* refused,
                                         Logger* logger) {
    // The metadata and the picture cache may spell a name in another letter case than the file on
    // disk.
    std::error_code ec;
    // The exact spelling is tried first, and the search for another letter case runs only when
    // that fails. The answer is not tested for existence, so processGame does that before it
    // copies.
    const fs::path found = fs::exists(file, ec) ? file : resolvePath(bounds.collectionDir(), file, logger);
    // They are only text: whatever they name, a file is taken only from inside the collection.
    if (const auto reason = bounds.outside(found)) {
        if (refused) *refused = *reason;
        return std::nullopt;
    }
    return found;
}

MetadataStore readMetadataStore(const fs::path& scriptDir, const fs::path& collectionDir,
                                const std::string& collectionVersion, const ImageCaches& cache) {
    // The log goes to a string that is dropped. Stream and logger are declared before the handler,
    // which keeps a reference to the logger, so they outlive it.
    std::ostringstream quiet;
    Logger silent(quiet);
    MetadataHandler handler(scriptDir, collectionDir, collectionVersion, cache, silent);
    handler.parseXmlMetadata();
    distinguishSameOutputNames(handler.metadatas);
    return {std::move(handler.metadatas), std::move(handler.fixGenres)};
}

// An absent result means there is no table for this collection, while a table without usable lines
// gives an empty one. The blanks of the version are left out of the file name: "Pack 2" looks for
// "fixGenres-Pack2.csv".
std::optional<FixGenres> MetadataHandler::loadFixGenre(const fs::path& scriptDir, const std::string& collectionVersion,
                                                       Logger* logger) {
    std::string id;
    for (char c : collectionVersion)
        if (c != ' ') id += c;
    const fs::path file = scriptDir / "data" / pathOfUtf8("fixGenres-" + id + ".csv");
    if (!fs::exists(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConversionError("cannot read " + utf8Of(file));
    FixGenres genres;
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t separator = line.find(';');
        // A line needs exactly one semicolon. Others are skipped with a warning, except blank
        // lines, which are passed over in silence.
        if (separator == std::string::npos || line.find(';', separator + 1) != std::string::npos) {
            if (logger && !trimFixGenreField(line).empty())
                logger->warn("  " + utf8Of(file) + " line " + std::to_string(lineNumber) +
                             " does not hold exactly one \";\"; skipped");
            continue;
        }
        // The genre stands first and the game second: "Puzzle;lemmings" stores "Puzzle" under
        // "lemmings". A later line for the same game replaces the earlier one.
        genres[trimFixGenreField(line.substr(separator + 1))] = trimFixGenreField(line.substr(0, separator));
    }
    return genres;
}

// A game without a record or without genres is "Unknown" before the table is asked, so a table row
// does not help it. A genre from the table is used as written and does not pass through mapGenres.
std::string MetadataHandler::buildGenre(const DosGame* record, const std::optional<FixGenres>& fixGenres) {
    if (!record || record->genres.empty()) return genreText(Genre::UNKNOWN);
    if (fixGenres) {
        const auto found = fixGenres->find(record->dosname);
        if (found != fixGenres->end()) return found->second;
    }
    return mapGenres(record->genres);
}

namespace {

// Counts the gamelists (re)started by initXml, so that an index built before knows it is stale.
std::atomic<std::uint64_t> gamelistGeneration{1};

// A gamelist is three levels deep (gameList, game, field); frontends add a few more at most.
constexpr int maxGamelistDepth = 64;

// Whether any node lies deeper than `limit` levels below the document; the walk is not recursive.
bool nestedDeeperThan(pugi::xml_document& document, int limit) {
    struct DepthWalker : pugi::xml_tree_walker {
        explicit DepthWalker(int limit_) : limit(limit_) {}
        bool for_each(pugi::xml_node&) override {
            // The root element has depth 0, so a limit of 64 lets depths 0 to 63 pass, which is 64
            // levels. Returning false ends the walk at the first node beyond that.
            if (depth() < limit) return true;
            tooDeep = true;
            return false;
        }
        int limit;
        bool tooDeep = false;
    } walker(limit);
    document.traverse(walker);
    return walker.tooDeep;
}

std::string entryKey(std::string_view name, std::string_view releaseDate) {
    std::string key(name);
    // A zero byte cannot occur in the name or the date, so it keeps the parts distinct: "ab" with
    // "c" and "a" with "bc" give different keys.
    key += '\0';
    key += releaseDate;
    return key;
}

} // namespace

// Entries changed by other code alter neither the gamelist's address nor the generation, so the
// index would not notice them. After this call the next indexOf walks the gamelist again.
void MetadataHandler::forgetGamelistIndex() { index_ = GamelistIndex{}; }

// The address alone is not enough to recognise a gamelist, because the same document can be loaded
// again, and the generation tells those apart. While both agree the index is not rebuilt, so code
// that adds or removes entries has to update it as well. The reference shows the index of the
// gamelist asked for last.
MetadataHandler::GamelistIndex& MetadataHandler::indexOf(const Gamelist& gamelist) {
    const std::uint64_t generation = gamelistGeneration.load();
    if (index_.document == &gamelist && index_.generation == generation) return index_;
    index_ = GamelistIndex{&gamelist, generation, {}, {}};
    for (const pugi::xml_node entry : gamelist.document_element().children("game")) {
        const pugi::xml_node nameNode = entry.child("name");
        const pugi::xml_node dateNode = entry.child("releasedate");
        // An entry needs both elements to be found again, but either may be empty: a game without
        // a year is stored under its name and an empty date.
        if (nameNode && dateNode)
            index_.byNameAndDate[entryKey(nameNode.text().get(), dateNode.text().get())].push_back(entry);
        // A missing child reads as empty text, so no separate test is needed. Only the exact text
        // "true" counts as hidden.
        if (entry.child("hidden").text().get() == std::string_view("true"))
            index_.hiddenPaths.insert(entry.child("path").text().get());
    }
    return index_;
}

void MetadataHandler::newGamelist(Gamelist& gamelist) {
    // Raised whenever the document is emptied, because the node handles kept in the index and in
    // the recorded changes die with the old tree.
    ++gamelistGeneration;
    gamelist.reset();
    gamelist.append_child("gameList");
}

void MetadataHandler::initXml(const fs::path& outputDir, Gamelist& gamelist) {
    ++gamelistGeneration;
    gamelist.reset();
    const fs::path file = outputDir / "gamelist.xml";
    const fs::file_status status = fs::status(file);
    // Tested before reading, so that a folder with this name gives a message that says what to do
    // instead of a plain read error.
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw ConversionError(utf8Of(file) + " is not a file (" +
                                 (fs::is_directory(status) ? "it is a folder" : "it is not a regular file") +
                                 "), so the gamelist cannot be read or written: move it out of the output folder");
    if (fs::exists(status)) {
        parseXml(gamelist, file);
        // The layout writes a nested element by nesting a call, indented by its depth: a tree far
        // deeper than any gamelist would overflow the stack and blow the file up quadratically.
        if (nestedDeeperThan(gamelist, maxGamelistDepth)) {
            // Emptied before the throw, so the refused tree cannot be laid out by a caller that
            // goes on.
            gamelist.reset();
            throw ConversionError(utf8Of(file) + " is not a gamelist: its elements are nested more than " +
                                     std::to_string(maxGamelistDepth) + " levels deep");
        }
        return;
    }
    gamelist.append_child("gameList");
}

// Uses the same layout as writeXml, so the string equals what would be written to the file.
std::string MetadataHandler::serializeGamelist(const Gamelist& gamelist) {
    std::string result;
    GamelistLayout layout([&result](std::string_view text) { result += text; });
    layOut(gamelist, layout);
    return result;
}

void MetadataHandler::writeXml(const fs::path& outputDir, const Gamelist& gamelist) {
    const fs::path file = outputDir / "gamelist.xml";
    // The text goes to a temporary file, and commit is reached only after that file has been
    // written and closed without error. Any exception on the way skips the commit.
    WholeFileWriter writer(file);
    const fs::path& partial = writer.temporary();
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw ConversionError("cannot write " + utf8Of(partial) + ": " + std::strerror(errno));
        constexpr size_t chunk = 1 << 20;
        std::string pending;
        // A little more than one chunk (1 MiB) is reserved, because the line that crosses the
        // limit is added before the buffer is written. A longer line only makes the buffer grow.
        pending.reserve(chunk + 4096);
        GamelistLayout layout([&](std::string_view text) {
            pending += text;
            if (pending.size() >= chunk) {
                out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
                pending.clear();
            }
        });
        layOut(gamelist, layout);
        out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
        // Closed before the test, because closing writes out what the stream still holds, and a
        // full disk may show only then.
        out.close();
        if (!out)
            throw ConversionError("cannot write " + utf8Of(file) + " (through " + utf8Of(partial.filename()) +
                                  "): " + std::strerror(errno));
    }
    writer.commit();
}

// Copies the files first and writes the entry last, so a copy that fails throws before the
// gamelist is touched. Files copied up to then are recorded in changes_ for takeBackGame. The
// returned record is the one from the metadata, which still names a manual that the entry leaves
// out.
DosGame MetadataHandler::processGame(const std::string& game, Gamelist& gamelist, const std::string& genre,
                                     const fs::path& outputDir, bool useLongFolderNames, bool useGenreSubFolders,
                                     Target target, const std::string& collectionVersion_,
                                     bool rezipped, const std::optional<std::string>& nameOverride,
                                     const std::optional<std::string>& manualOverride) {
    const std::optional<DosGame> record = handleMetadata(game);
    logger.log("  computed genre " + genre);
    logger.log("  copy pics and manual");
    if (!record) throw ConversionError("no metadata entry was found for the game " + game);

    if (record->frontPic && fs::exists(*record->frontPic)) {
        // With copyPictures off only the copy is skipped; the entry still names the picture.
        if (copyPictures) copyForGame(*record->frontPic, outputDir / "downloaded_images");
    } else
        logger.warn("  No pic found for " + game + ", please file a report on Github with the game name");
    // The gamelist names a manual only when the output folder has it.
    DosGame entry = *record;
    if (record->manual && fs::exists(*record->manual))
        copyForGame(*record->manual, outputDir / "manuals");
    else
        entry.manual.reset();

    writeGameEntry(entry, gamelist, game, genre, useLongFolderNames, useGenreSubFolders, target,
                   collectionVersion_, rezipped, nameOverride, manualOverride);
    return *record;
}

// Either points existing entries with the same title and date to the new path, or appends one new
// entry. What it does is recorded in changes_ and kept in step with the index, so a second call
// for the same game finds the entry of the first.
void MetadataHandler::writeGameEntry(const DosGame& record, Gamelist& gamelist, const std::string& game,
                                     const std::string& genre, bool useLongFolderNames, bool useGenreSubFolders,
                                     Target target, const std::string& collectionVersion_,
                                     bool rezipped, const std::optional<std::string>& nameOverride,
                                     const std::optional<std::string>& manualOverride) {
    const std::string image = record.frontPic ? "./downloaded_images/" + lastComponent(*record.frontPic) : "";
    std::string manual = record.manual ? "./manuals/" + lastComponent(*record.manual) : "";
    if (manualOverride) manual = "./manuals/" + *manualOverride;
    // Only the year is known, so the first of January stands in: "1993" gives "19930101T000000".
    // The text is part of the index key, so another format would miss the entries of earlier runs.
    const std::string releaseDate = record.year ? *record.year + "0101T000000" : "";
    const TargetTraits& traits = traitsOf(target);
    const std::string extension = rezipped && traits.offersDosboxPureZip ? ".zip" : ".pc";

    // The first rule that fits names the file. An override is used as given, without an extension.
    // Failing the layout and long-name rules, the game's own name is used: "doom" in the genre
    // folder "Gun-FPS" gives "./Gun-FPS/doom.pc".
    std::string filePart;
    if (nameOverride)
        filePart = *nameOverride;
    else if (traits.layout == GameLayout::confBesideFolder)
        filePart = getCleanGameID(record, ".conf");
    else if (traits.longGameFolders && useLongFolderNames)
        filePart = getCleanGameID(record, extension);
    else
        filePart = game + extension;
    const std::string path = useGenreSubFolders ? "./" + genre + "/" + filePart : "./" + filePart;
    const std::string name = nameOverride && collectionVersion_ == ZUBSCUMMVM ? *nameOverride : record.name;

    pugi::xml_node root = gamelist.document_element();
    GamelistIndex& index = indexOf(gamelist);
    // A new key gets an empty list here, which the append below fills. Both early returns need a
    // match, so they leave no empty list behind.
    std::vector<pugi::xml_node>& matches = index.byNameAndDate[entryKey(name, releaseDate)];
    GameChanges& changes = changesOf(gamelist);
    // Games sharing a title and year are told apart by their paths: each keeps its own entry.
    const bool ownEntry = !record.sharesTitleAndYear ||
                          std::any_of(matches.begin(), matches.end(), [&path](pugi::xml_node entry) {
                              return path == entry.child_value("path");
                          });
    // The title and year are this game's alone, so each match is taken for it. Only the path is
    // replaced, and the other fields of the entry stay as they are in the file.
    if (!record.sharesTitleAndYear && !matches.empty()) {
        for (pugi::xml_node entry : matches) {
            pugi::xml_node pathNode = entry.child("path");
            // The old path is noted before it is overwritten. An absent value means there was no
            // path element, which takeBackGame treats differently from an empty one.
            changes.changedPaths.push_back(
                {entry, pathNode ? std::optional<std::string>(pathNode.text().get()) : std::nullopt});
            if (!pathNode) pathNode = entry.prepend_child("path");
            pathNode.text().set(path.c_str());
        }
        return;
    }
    if (record.sharesTitleAndYear && ownEntry) return;

    pugi::xml_node entry = root.append_child("game");
    matches.push_back(entry);
    // Holds the key the entry was indexed under, so that takeBackGame can find it in the index
    // again.
    changes.added.push_back({entry, entryKey(name, releaseDate), false});
    const std::pair<const char*, std::string> children[] = {
        {"path", path},
        {"name", name},
        {"desc", record.desc},
        {"releasedate", releaseDate},
        {"developer", record.developer.value_or("")},
        {"publisher", record.publisher.value_or("")},
        {"genre", genre},
        {"manual", manual},
        {"image", image},
    };
    // An element is added even when its text is empty, because indexOf takes only entries that
    // have both a name and a releasedate.
    for (const auto& [tag, text] : children) {
        pugi::xml_node child = entry.append_child(tag);
        if (!text.empty()) child.text().set(text.c_str());
    }
}

void MetadataHandler::writeHiddenGamelistEntry(Gamelist& gamelist, const std::string& fileName,
                                               const std::string& genre, bool useGenreSubFolders) {
    const std::string path = useGenreSubFolders ? "./" + genre + "/" + fileName : "./" + fileName;
    pugi::xml_node root = gamelist.document_element();
    // The insertion tests and remembers in one step: a path that is already hidden, from the file
    // or from an earlier call, gets no second entry.
    if (!indexOf(gamelist).hiddenPaths.insert(path).second) return;
    pugi::xml_node entry = root.append_child("game");
    entry.append_child("path").text().set(path.c_str());
    entry.append_child("hidden").text().set("true");
    changesOf(gamelist).added.push_back({entry, path, true});
}

// Only a file that was not there before is recorded, so taking a game back does not delete one
// that an earlier run or another game had put there. The link itself is looked at, so a link that
// leads nowhere counts as present.
void MetadataHandler::copyForGame(const fs::path& source, const fs::path& folder) {
    const fs::path target = folder / source.filename();
    std::error_code ec;
    // Noted before the copy, so that a copy that fails half-way is taken back too.
    if (!fs::exists(fs::symlink_status(target, ec))) changes_.createdFiles.push_back(target);
    copyIntoKeepingTime(source, folder);
}

MetadataHandler::GameChanges& MetadataHandler::changesOf(const Gamelist& gamelist) {
    const std::uint64_t generation = gamelistGeneration.load();
    if (changes_.document != &gamelist || changes_.generation != generation) {
        // Entries recorded for another gamelist, or before it was opened again, are gone with it.
        changes_.document = &gamelist;
        changes_.generation = generation;
        // Only what refers to the old gamelist is dropped. createdFiles is kept, since those files
        // are on disk whatever happens to the document.
        changes_.added.clear();
        changes_.changedPaths.clear();
    }
    return changes_;
}

// Has to come before the first copy or entry of a game; otherwise taking this game back would undo
// the one before it as well.
void MetadataHandler::beginGame() { changes_ = GameChanges{}; }

MetadataHandler::GameChanges MetadataHandler::endGame() {
    GameChanges changes = std::move(changes_);
    // A moved-from object need not be empty, so it is replaced by a fresh one, and the next game
    // does not inherit these changes.
    changes_ = GameChanges{};
    return changes;
}

void MetadataHandler::takeBackGame(Gamelist& gamelist) { takeBackGame(gamelist, endGame()); }

// Undoes a game in two independent parts. The entries are touched only if this is still the same
// gamelist, not opened again since, because the recorded nodes would otherwise be gone. The copied
// files are removed in either case.
void MetadataHandler::takeBackGame(Gamelist& gamelist, GameChanges changes) {
    if (changes.document == &gamelist && changes.generation == gamelistGeneration.load()) {
        GamelistIndex& index = indexOf(gamelist);
        // Backwards, so that an entry changed twice ends at its oldest path: from "a" to "b" to
        // "c" the records are "a" and "b", and restoring "b" and then "a" gives the first state.
        for (auto it = changes.changedPaths.rbegin(); it != changes.changedPaths.rend(); ++it) {
            pugi::xml_node pathNode = it->entry.child("path");
            if (!it->old) {
                it->entry.remove_child(pathNode);
                continue;
            }
            while (pathNode.first_child()) pathNode.remove_child(pathNode.first_child());
            // An empty old path leaves the element without a child, as it was before.
            if (!it->old->empty()) pathNode.text().set(it->old->c_str());
        }
        for (auto it = changes.added.rbegin(); it != changes.added.rend(); ++it) {
            if (it->hidden) {
                index.hiddenPaths.erase(it->key);
            } else if (const auto found = index.byNameAndDate.find(it->key); found != index.byNameAndDate.end()) {
                // The index must lose the handle along with the node, or a later game with the
                // same title and date would write to a removed entry. A list left empty goes too.
                std::erase(found->second, it->entry);
                if (found->second.empty()) index.byNameAndDate.erase(found);
            }
            gamelist.document_element().remove_child(it->entry);
        }
    }
    for (auto it = changes.createdFiles.rbegin(); it != changes.createdFiles.rend(); ++it) {
        std::error_code ec;
        // A file that was noted but not created gives false without an error, so neither message
        // is logged. A file that cannot be removed is only a warning, and the rest are still
        // tried.
        if (fs::remove(*it, ec))
            logger.log("  removed " + it->string() + ", copied for this game alone");
        else if (ec)
            logger.warn("  cannot remove " + it->string() + ", copied for this game alone: " + ec.message());
    }
}

} // namespace zub
