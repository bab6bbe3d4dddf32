/*
 * Adds each file of the embedded font folder to Qt's font database on the first call; one that
 * fails is logged and skipped.
 */
#include "widgets/bundled_fonts.h"

#include <QDebug>
#include <QDir>
#include <QFontDatabase>

void registerBundledFonts()
{
    static bool done = false;
    if (done) return;
    done = true;
    const QDir fonts(QStringLiteral(":/naveth/fonts"));
    for (const QString &name : fonts.entryList(QDir::Files)) {
        if (QFontDatabase::addApplicationFont(fonts.filePath(name)) < 0)
            qWarning().noquote() << "[fonts] could not load" << name;
    }
}
