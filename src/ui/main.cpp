// zubconverter: the window over the conversion core.

#include "base/logger.h"
#include "base/platform.h"
#include "base/version.h"
#include "zubgui.h"

#include <QApplication>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    zub::ignoreFileSizeSignal();
    QApplication app(argc, argv);
    const std::string title = zub::programTitle;
    try {
        const std::filesystem::path scriptDir = zub::programFolder(argc > 0 ? argv[0] : nullptr);
        zub::Logger logger;
        logger.log(title);
        logger.log("Script path : " + scriptDir.string());
        zub::ui::ZubGUI gui(scriptDir, logger, title);
        return gui.draw();
    } catch (const std::exception& failure) {
        std::cerr << "zubconverter: " << failure.what() << '\n';
        return 1;
    }
}
