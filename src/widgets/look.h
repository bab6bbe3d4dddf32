#pragma once

// The client's look, set before its first window: the Material style, the bundled fonts with Inter as
// the default face, and text drawn with the platform's glyph rasteriser.
void setUpLook();
