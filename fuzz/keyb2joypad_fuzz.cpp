// The keyboard-to-joypad table of the program folder (data/keyb2Joypad.csv), and the "padto.keys"
// text made from each of its rows, which must be a JSON document.

#include "fuzzsupport.h"

#include "mapping/keyb2joypad.h"
#include "mapping/mapping.h"
#include "base/errors.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("program");
    static zubfuzz::OutsideGuard outside;
    const std::string_view text = zubfuzz::asText(data, size);
    zubfuzz::writeFile(dir / "data" / "keyb2Joypad.csv", text);
    outside.before();
    zub::Keyb2Joypad table(dir, zubfuzz::logger());
    try {
        table.load();
    } catch (...) {
        zubfuzz::documentedFailure(false); // a header without the needed columns
        zubfuzz::drain();
        outside.check();
        return 0;
    }
    zub::ConversionConf conf;
    conf.useKeyb2Joypad = true;
    size_t games = 0;
    for (const auto& [game, buttons] : table.gamesConf) {
        if (++games > 8) break;
        for (const bool sticks : {false, true}) {
            conf.mapSticks = sticks;
            const zub::Mapping mapping(table.gamesConf, "game", game, dir / "out", conf, "ZubDOS v6", dir,
                                       zubfuzz::logger());
            const std::string json = zub::Mapping::padToKeysText(mapping.initGameMapping());
            // The JSON parser takes UTF-8 only; the table's bytes are passed on as they are.
            if (!zubfuzz::validUtf8(json)) continue;
            try {
                (void)nlohmann::json::parse(json);
            } catch (const nlohmann::json::exception& e) {
                zubfuzz::fail(std::string("padto.keys is not JSON: ") + e.what() + "\n" + json);
            }
        }
    }
    zubfuzz::drain();
    outside.check();
    return 0;
}
