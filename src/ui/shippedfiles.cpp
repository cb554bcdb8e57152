/*
 * Reads the default settings and UI strings from Qt resources built into the program and passes
 * their text to the parsers, afresh on each call.
 */
#include "shippedfiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>

namespace zub::ui {

namespace {

QByteArray builtInFile(const QString& name) {
    QFile file(":/zub-defaults/" + name);
    // The name is relative to the resource prefix, folder included.
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error("the program lacks its built-in copy of " + name.toStdString());
    return file.readAll();
}

} // namespace

Settings shippedSettings() { return parseConf(builtInFile("conf/conf-zub.conf").toStdString()); }

GUIStrings shippedUIStrings() { return parseUIStrings(builtInFile("gui/gui-en-zub.csv").toStdString()); }

} // namespace zub::ui
