// Custom selection files (one game title per line): names the index lacks are logged and left out;
// reading never fails on content.

#include "fuzzsupport.h"

#include "collections/gameindex.h"

#include <algorithm>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("selection");
    // The empty and the non-ASCII title are ordinary keys, so the membership check below accepts
    // them if the reader returns them.
    static const zub::GameIndex index = {
        {"Hello World", "hellowor"},
        {"Crystal Disc", "crystal"},
        {"The Longest Journey Home - Director's Cut", "journey"},
        {"Caf\xC3\xA9 Quest", "cafe"},
        {"", "empty"},
    };
    // No path is allowed, so even the selection file must be unchanged after reading.
    static zubfuzz::OutsideGuard outside;
    const fs::path file = dir / "selection.txt";
    zubfuzz::writeFile(file, zubfuzz::asText(data, size));
    outside.before();
    const auto names = zub::readSelectionFile(file, index, zubfuzz::logger());
    zubfuzz::drain();
    // The file was written just above, even for empty input, so an absent result is a finding.
    if (!names) zubfuzz::fail("an existing selection file reads as absent");
    // Equal neighbours pass this test; it checks order, not uniqueness.
    if (!std::is_sorted(names->begin(), names->end())) zubfuzz::fail("the selection is not sorted");
    for (const std::string& name : *names)
        if (!index.contains(name)) zubfuzz::fail("a name the index lacks was taken: " + name);
    outside.check();
    return 0;
}
