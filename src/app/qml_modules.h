#pragma once

#include <QtQml/qqmlextensionplugin.h>

// The application's QML modules are static; each process that loads its QML imports their plugins
// once, at file scope, by including this header in exactly one source file.
Q_IMPORT_QML_PLUGIN(Naveth_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Naveth_AppPlugin)
Q_IMPORT_QML_PLUGIN(Naveth_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Naveth_ShellPlugin)

// Where the modules' files live in the resources.
inline constexpr const char *navethQmlImportPath = "qrc:/";
inline constexpr const char *navethMainQml = "qrc:/Naveth/Shell/Main.qml";
