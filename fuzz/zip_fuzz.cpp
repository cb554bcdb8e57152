// Game archives: the entry-name check alone, then the whole archive extracted. Nothing outside the
// extraction folder may change (sentinels beside it, in a sibling folder and in "outside" folders
// next to it and at the top of the work folder); a corrupt archive fails with ZipError alone.

#include "fuzzsupport.h"

#include "base/ziparchive.h"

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
    // An entry "../outside/keep.txt" lands on a sentinel, so does "../../outside/keep.txt".
    static const fs::path destination = zubfuzz::workDir() / "game" / "game.pc";
    static zubfuzz::OutsideGuard outside({destination});
    const std::string_view bytes = zubfuzz::asText(data, size);
    checkEntryName(bytes);

    const fs::path archive = zubfuzz::workDir() / "game.zip";
    zubfuzz::writeFile(archive, bytes);
    std::error_code ec;
    fs::remove_all(destination, ec);
    if (ec) zubfuzz::fail("cannot empty " + destination.string() + ": " + ec.message());
    outside.before();
    try {
        zub::extractZip(archive, destination);
    } catch (const zub::ZipError&) {
        // the documented failure
    } catch (const std::exception& e) {
        zubfuzz::undocumentedFailure(e);
    }
    outside.check();
    return 0;
}
