// Game archives: the entry-name check alone, then the whole archive extracted. Nothing may land
// outside the extraction folder; a corrupt archive fails with ZipError.

#include "fuzzsupport.h"

#include "shell/ziparchive.h"

namespace fs = std::filesystem;

namespace {

void checkEntryName(std::string_view name) {
    const auto relative = zub::safeEntryPath(name);
    if (!relative) return;
    if (relative->is_absolute() || relative->has_root_path()) zubfuzz::fail("an absolute entry path");
    for (const fs::path& part : *relative)
        if (part == ".." || part == "." || part.empty()) zubfuzz::fail("entry path part \"" + part.string() + "\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zubfuzz::Sentinel outside(zubfuzz::workDir() / "outside" / "keep.txt");
    const std::string_view bytes = zubfuzz::asText(data, size);
    checkEntryName(bytes);

    const fs::path archive = zubfuzz::workDir() / "game.zip";
    zubfuzz::writeFile(archive, bytes);
    const fs::path destination = zubfuzz::freshDir("game") / "game.pc";
    outside.plant();
    try {
        zub::extractZip(archive, destination);
    } catch (const zub::ZipError&) {
    }
    outside.check();
    return 0;
}
