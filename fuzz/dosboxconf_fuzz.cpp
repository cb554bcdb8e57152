// DOSBox configuration files (a game's dosbox.conf, the collection's options.conf, the default
// configuration of the program folder): loaded over a base, written, and loaded again.

#include "fuzzsupport.h"

#include "dosbox/dosboxconfv6.h"

#include <stdexcept>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("conf");
    static zubfuzz::OutsideGuard outside({dir / "dosbox.cfg"});
    static const zub::DosboxConf base = [] {
        zub::DosboxConf conf;
        conf.set("[sdl]", "fullscreen", "false");
        conf.set("[render]", "aspect", "false");
        conf.set("[cpu]", "cycles", "auto");
        return conf;
    }();
    const fs::path file = dir / "dosbox.conf";
    zubfuzz::writeFile(file, zubfuzz::asText(data, size));
    outside.before();
    zub::DosboxConf conf;
    try {
        conf = zub::loadDosboxConf(file, base);
    } catch (...) {
        zubfuzz::documentedFailure(true); // a malformed line
        outside.check();
        return 0;
    }
    // Every section and key of the base survives the overlay.
    for (const auto& [section, keys] : base.sections())
        for (const auto& [key, value] : keys)
            if (!conf.get(section, key)) zubfuzz::fail("the overlay lost " + section + " " + key);
    // What we write we can read back.
    const fs::path written = dir / "dosbox.cfg";
    zub::writeDosboxConf(written, conf);
    try {
        zub::loadDosboxConf(written, zub::DosboxConf{});
    } catch (const std::runtime_error& e) {
        zubfuzz::fail(std::string("a written configuration does not load: ") + e.what());
    }
    outside.check();
    return 0;
}
