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

void setUpRenderer()
{
    // No depth or stencil buffer: the surfaces are drawn back to front, most of them blended at their
    // edges, and every clip is an upright rectangle (a scissor), so neither buffer is ever read. Each
    // costs a clear and a write per pixel each frame, and a software renderer keeps its fast path for
    // plain rectangles only on a surface that has neither.
    // Set in the environment as Qt reads them there for the window's surface; a value already set wins.
    for (const char *name : {"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"}) {
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, "1");
    }
}
