// The launch-script conversion: a game's [autoexec] lines become dosbox.bat, and the game's own
// batch files they call (in whatever encoding) are patched. The input is the [autoexec] lines, then
// after a line "%%" the game's START.BAT, then after another "%%" its GAME\SUB.BAT. Nothing outside
// the game folder may be changed.

#include "fuzzsupport.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "dosbox/confconverter.h"
#include "converters/gamegenerator.h"

#include <memory>

namespace fs = std::filesystem;

namespace {

const char* const header = "[sdl]\nfullscreen=false\noutput=opengl\n[render]\naspect=false\n"
                           "[joystick]\nbuttonwrap=true\n[gus]\nultradir=C:\\GUS\n[autoexec]\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zub::GameIndex index;
    static const zub::Keyb2Joypad::GamesConf pads;
    static const zub::DosboxConf defaults = [] {
        zub::DosboxConf conf;
        for (const char* section : {"[sdl]", "[render]", "[joystick]", "[gus]"}) conf.section(section);
        return conf;
    }();
    static const fs::path program = [] {
        const fs::path dir = zubfuzz::freshDir("program");
        zubfuzz::writeFile(dir / "data" / "JCHOICE.EXE", "MZ jchoice");
        return dir;
    }();
    const std::vector<std::string> input = zubfuzz::parts(zubfuzz::asText(data, size), 3);
    const fs::path output = zubfuzz::workDir() / "out";
    static zubfuzz::OutsideGuard outside({output / "patchme.pc"});
    std::error_code ec;
    fs::remove_all(output / "patchme.pc", ec);

    zub::ConversionConf conf;
    conf.useDebugMode = size % 2 == 1;
    zub::GameGenerator generator(zub::GameContext("patchme", "patchme.pc", "Action", output, zub::ZUBDOS, false, false,
                                       zub::DosGame{}, size % 3 == 0 ? zub::Target::mister : zub::Target::batocera, conf,
                                       zubfuzz::workDir() / "collection", index, program, pads,
                                       zubfuzz::logger()), defaults);
    const fs::path dir = generator.context.getLocalGameOutputDir();
    zubfuzz::writeFile(dir / "dosbox.conf", header + input[0]);
    zubfuzz::writeFile(dir / "START.BAT", input[1]);
    zubfuzz::writeFile(dir / "GAME" / "SUB.BAT", input[2]);
    zubfuzz::writeFile(dir / "GAME" / "PATCHME.EXE", "MZ");
    outside.before();
    try {
        generator.confConverter.processV6(generator.context, defaults,
                                           zubfuzz::workDir() / "collection" / "options.conf");
    } catch (...) {
        // the game fails with the message (a configuration line without "=" is a plain runtime_error)
        zubfuzz::documentedFailure(true);
    }
    zubfuzz::drain();
    outside.check();
    return 0;
}
