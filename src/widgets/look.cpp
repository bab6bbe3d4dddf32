#include "widgets/look.h"

#include "widgets/bundled_fonts.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

void setUpLook()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerBundledFonts();
    QGuiApplication::setFont(QFont(QStringLiteral("Inter")));
    // Hinted glyph bitmaps: crisper than distance fields at desktop sizes, and far fewer pixels to
    // shade each frame where the renderer is in software.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
}
