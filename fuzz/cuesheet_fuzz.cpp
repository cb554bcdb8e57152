// A CD image's cue sheet, rewritten to name the image's 8.3 name (and its audio tracks moved beside
// it) when the game mounts it. Nothing outside the game folder may be renamed, moved or changed.

#include "fuzzsupport.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "dosbox/commandhandler.h"
#include "dosbox/dosboxconfv6.h"
#include "game/gamecontext.h"

#include <memory>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zub::ConversionConf conf;
    static const zub::GameIndex index;
    static const zub::Keyb2Joypad::GamesConf pads;
    static const zub::DosboxConf defaults;
    const fs::path output = zubfuzz::workDir() / "out";
    static zubfuzz::OutsideGuard outside({output / "crystal.pc"});
    std::error_code ec;
    fs::remove_all(output / "crystal.pc", ec);
    const zub::GameContext generator("crystal", "crystal.pc", "Adventure", output, zub::ZUBDOS, false, false,
                                       zub::DosGame{}, zub::Target::batocera, conf, zubfuzz::workDir() / "collection",
                                       index, zubfuzz::workDir() / "program", pads, zubfuzz::logger());
    const fs::path dir = generator.getLocalGameOutputDir();
    const fs::path cd = dir / "cd";
    zubfuzz::writeFile(cd / "crystal.cue", zubfuzz::asText(data, size));
    zubfuzz::writeFile(cd / "Crystal Disc.bin", std::string(2352, '\0'));
    zubfuzz::writeFile(cd / "Track 02.wav", "RIFF");
    zubfuzz::writeFile(cd / "music" / "Track 03.wav", "RIFF");
    zubfuzz::writeFile(dir / "data" / "Track 04.ogg", "OggS");

    zub::CommandHandler handler(generator);
    outside.before();
    try {
        handler.cleanCue(cd, "crystal", size % 2 ? std::optional<int>(1) : std::nullopt);
    } catch (...) {
        // the game fails with the message (a cue sheet that cannot be read is a plain runtime_error)
        zubfuzz::documentedFailure(true);
    }
    zubfuzz::drain();
    outside.check();
    return 0;
}
