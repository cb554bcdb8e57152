// The collection's metadata XML (xml/all/MS-DOS.xml): parsed into records, and each record's
// genre and gamelist entry made from it; the gamelist we write must be well-formed XML.

#include "fuzzsupport.h"

#include "collections/collection.h"
#include "targets/target.h"
#include "metadata/metadatahandler.h"

#include <pugixml.hpp>

#include <stdexcept>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path program = zubfuzz::freshDir("program");
    // Built once for all inputs. Its sentinels lie beside output at the top of the work folder, so
    // emptying collection and output for each input leaves them in place.
    static zubfuzz::OutsideGuard outside({zubfuzz::workDir() / "output"});
    const fs::path collection = zubfuzz::freshDir("collection");
    const fs::path output = zubfuzz::freshDir("output");
    fs::create_directories(output / "downloaded_images");
    fs::create_directories(output / "manuals");
    fs::create_directories(collection / "Images");
    zubfuzz::writeFile(collection / "Manuals" / "keep.pdf", "%PDF keep me");
    zubfuzz::writeFile(collection / "xml" / "all" / (zub::getCollectionMetadataID(zub::ZUBDOS) + ".xml"),
                       zubfuzz::asText(data, size));
    // Comes after the whole layout, so the harness's own writes do not count as changes. From here
    // on only output may differ; the collection, its manual included, must stay as it is.
    outside.before();

    const zub::ImageCaches caches;
    zub::MetadataHandler handler(program, collection, zub::ZUBDOS, caches, zubfuzz::logger());
    try {
        handler.parseXmlMetadata();
    } catch (...) {
        zubfuzz::documentedFailure(true); // not well-formed
        zubfuzz::drain();
        outside.check();
        return 0;
    }
    zub::Gamelist gamelist;
    zub::MetadataHandler::initXml(output, gamelist);
    size_t games = 0;
    for (const auto& [key, record] : handler.metadatas) {
        // Caps the work for an input with many records.
        if (++games > 16) break;
        const std::string genre = zub::MetadataHandler::buildGenre(&record, handler.fixGenres);
        try {
            // The counter varies the arguments from game to game: game 1 passes false, false and
            // batocera, game 6 passes true, true and retropie. The combinations repeat after six
            // games.
            handler.processGame(record.dosname, gamelist, genre, output, games % 2 == 0, games % 3 == 0,
                                games % 2 ? zub::Target::batocera : zub::Target::retropie, zub::ZUBDOS, false, std::nullopt,
                                std::nullopt);
        } catch (...) {
            // a game that fails (its manual cannot be copied, ...) fails alone
            zubfuzz::documentedFailure(false);
        }
    }
    zubfuzz::drain();
    // Games that failed above do not stop this: the list is serialized with whatever they left in
    // it and must still parse.
    const std::string written = zub::MetadataHandler::serializeGamelist(gamelist);
    pugi::xml_document check;
    if (!check.load_string(written.c_str()))
        zubfuzz::fail("the gamelist we write is not well-formed:\n" + written);
    outside.check();
    return 0;
}
