// An output folder's existing gamelist.xml: read at the start of a run, an entry updated or added,
// written back. What we write must read again, and a second run must not change it further.

#include "fuzzsupport.h"

#include "collections/collection.h"
#include "targets/target.h"
#include "metadata/metadatahandler.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace {

zub::DosGame record() {
    zub::DosGame game;
    game.dosname = "hellowor";
    game.metadataname = "Hello World";
    game.name = "Hello World";
    game.genres = {"Action"};
    game.year = "1991";
    game.developer = "Zub & Sons";
    game.desc = "Says hello.\nTwice.";
    return game;
}

// One run over the output folder: read, add or update the game and a hidden file, write.
void run(zub::MetadataHandler& handler, const fs::path& output) {
    zub::Gamelist gamelist;
    zub::MetadataHandler::initXml(output, gamelist);
    handler.processGame("hellowor", gamelist, "Action", output, false, false, zub::Target::batocera, zub::ZUBDOS, false,
                        std::nullopt, std::nullopt);
    handler.writeHiddenGamelistEntry(gamelist, "hellowor (disk 2).d64", "Action", false);
    zub::MetadataHandler::writeXml(output, gamelist);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path program = zubfuzz::freshDir("program");
    static const fs::path collection = zubfuzz::freshDir("collection");
    static const zub::ImageCaches caches;
    static zubfuzz::OutsideGuard outside({zubfuzz::workDir() / "output"});
    const fs::path output = zubfuzz::freshDir("output");
    fs::create_directories(output / "downloaded_images");
    fs::create_directories(output / "manuals");
    zubfuzz::writeFile(output / "gamelist.xml", zubfuzz::asText(data, size));

    zub::MetadataHandler handler(program, collection, zub::ZUBDOS, caches, zubfuzz::logger());
    handler.metadatas["hellowor"] = record();
    outside.before();
    try {
        run(handler, output);
    } catch (...) {
        zubfuzz::documentedFailure(true); // the user's file is not well-formed XML: the run stops before writing
        zubfuzz::drain();
        outside.check();
        return 0;
    }
    std::string first;
    std::string second;
    try {
        first = zubfuzz::readFile(output / "gamelist.xml");
        run(handler, output);
        second = zubfuzz::readFile(output / "gamelist.xml");
    } catch (const std::runtime_error& e) {
        zubfuzz::fail(std::string("a gamelist we wrote does not read again: ") + e.what() + "\n" + first);
    }
    zubfuzz::drain();
    if (first != second) zubfuzz::fail("a second run changed the gamelist:\n" + first + "\n----\n" + second);
    outside.check();
    return 0;
}
