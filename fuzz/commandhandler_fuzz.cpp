// A game's launch lines (mount, imgmount, boot and any other line), rewritten by CommandHandler in
// a game folder that holds CD images, a cue sheet and floppy images. Nothing outside the game folder
// may be renamed, moved or changed.

#include "fuzzsupport.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "dosbox/commandhandler.h"
#include "dosbox/dosboxconfv6.h"
#include "game/gamecontext.h"
#include "base/textfile.h"

#include <memory>

namespace fs = std::filesystem;

namespace {

struct Game {
    zub::ConversionConf conf;
    zub::GameIndex index;
    zub::Keyb2Joypad::GamesConf pads;
    zub::DosboxConf defaults;
    std::unique_ptr<zub::GameContext> generator;
};

// The game folder: a CD image with its cue sheet and audio track, a second CD image, floppy
// images and a subfolder.
void layOut(const fs::path& dir) {
    zubfuzz::writeFile(dir / "cd" / "Crystal Disc.cue",
                       "FILE \"Crystal Disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                       "FILE \"music\\Track 02.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    zubfuzz::writeFile(dir / "cd" / "Crystal Disc.bin", std::string(2352, '\0'));
    zubfuzz::writeFile(dir / "cd" / "music" / "Track 02.wav", "RIFF");
    zubfuzz::writeFile(dir / "cd" / "Crystal Disc.sub", "sub");
    zubfuzz::writeFile(dir / "cd" / "Disc Two.iso", "iso");
    zubfuzz::writeFile(dir / "disks" / "Disk 1.img", std::string(512, '\xF6'));
    zubfuzz::writeFile(dir / "disks" / "boot.ima", std::string(512, '\xF6'));
    zubfuzz::writeFile(dir / "GAME" / "GAME.EXE", "MZ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Game game;
    const fs::path output = zubfuzz::workDir() / "out";
    static zubfuzz::OutsideGuard outside({output / "crystal.pc"});
    std::error_code ec;
    fs::remove_all(output / "crystal.pc", ec);
    game.generator = std::make_unique<zub::GameContext>(
        "crystal", "crystal.pc", "Adventure", output, zub::ZUBDOS, false, false, zub::DosGame{}, zub::Target::batocera,
        game.conf, zubfuzz::workDir() / "collection", game.index, zubfuzz::workDir() / "program", game.pads, zubfuzz::logger());
    layOut(game.generator->getLocalGameOutputDir());
    zub::CommandHandler handler(*game.generator);
    outside.before();

    for (const std::string& rawLine : zub::splitTextLines(zubfuzz::asText(data, size))) {
        const std::string line(zub::trimRight(rawLine, " \r\n"));
        const std::string lower = zub::asciiLower(line);
        try {
            if (lower.starts_with("imgmount "))
                handler.handleImgmount(line, lower.find("-t floppy") != std::string::npos);
            else if (lower.starts_with("mount "))
                handler.handleMount(line);
            else if (lower.starts_with("boot "))
                handler.handleBoot(line);
            else
                (void)handler.reducePath(line, lower.starts_with("call "));
        } catch (...) {
            // the game fails with the message; later lines run on what is left (a cue sheet that
            // cannot be read is a plain runtime_error)
            zubfuzz::documentedFailure(true);
        }
    }
    zubfuzz::drain();
    outside.check();
    return 0;
}
