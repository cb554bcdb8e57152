// The UI strings file of the program folder (gui/gui-en-zub.csv): a header line, then rows of three
// ";"-separated fields; anything else is skipped. Reading never fails on content.

#include "fuzzsupport.h"

#include "collections/uistrings.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = zubfuzz::freshDir("program");
    const std::string_view text = zubfuzz::asText(data, size);
    static zubfuzz::OutsideGuard outside;
    zubfuzz::writeFile(dir / zub::guiDir / "gui-en-zub.csv", text);
    outside.before();
    const zub::GUIStrings strings = zub::loadUIStrings(dir, "gui-en-zub.csv");
    if (strings != zub::parseUIStrings(text)) zubfuzz::fail("the file and its text read differently");
    const std::vector<zub::GUIString> rows = zub::guiStringsInOrder(strings);
    if (rows.size() != strings.size()) zubfuzz::fail("rows lost in ordering");
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i - 1].order >= rows[i].order) zubfuzz::fail("rows out of file order");
    for (const auto& [id, row] : strings)
        if (row.id != id || id.find(';') != std::string::npos) zubfuzz::fail("a row under the wrong id");
    outside.check();
    return 0;
}
