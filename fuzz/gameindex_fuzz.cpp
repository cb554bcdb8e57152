// The game index of the program folder (data/<collection>.csv, "long name;short name" lines), as a
// start reads it back; a line without ";" is the one documented failure.

#include "fuzzsupport.h"

#include "collections/collection.h"
#include "collections/uistrings.h"
#include "collections/scansource.h"
#include "collections/gameindex.h"

#include <stdexcept>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("program");
    static const fs::path collection = zubfuzz::freshDir("collection");
    static const fs::path confDir = [] {
        const fs::path folder = zub::getCollectionGamesConfDir(collection, zub::ZUBDOS);
        fs::create_directories(folder);
        return folder;
    }();
    static zubfuzz::OutsideGuard outside;
    // The index file is the one built for this collection as it is, so a start reads it back.
    const fs::path indexFile = zub::gameIndexPath(dir, zub::ZUBDOS);
    zubfuzz::writeFile(indexFile, zubfuzz::asText(data, size));
    zub::writeScanSource(indexFile, zub::scanSource(confDir));
    outside.before();
    try {
        const zub::GameIndex index = zub::loadGameIndex(collection, dir, zub::ZUBDOS, zubfuzz::logger());
        for (const auto& [longName, shortName] : index)
            if (longName.find(';') != std::string::npos || shortName.find(';') != std::string::npos)
                zubfuzz::fail("a name holds \";\"");
    } catch (...) {
        zubfuzz::documentedFailure(true); // a line without ";"
    }
    zubfuzz::drain();
    outside.check();
    return 0;
}
