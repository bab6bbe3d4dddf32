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
    // No depth-stencil buffer: the surfaces are drawn back to front, most of them blended at their
    // edges, and nothing clips to a turned shape, so the buffer only costs a clear, a test and a
    // write per pixel each frame; a software renderer also fills opaque shapes faster without it.
    // Set in the environment as Qt reads it there for the window's surface; a value already set wins.
    if (!qEnvironmentVariableIsSet("QSG_NO_DEPTH_BUFFER")) qputenv("QSG_NO_DEPTH_BUFFER", "1");
}
