#pragma once

// The client's look, set before its first window: the Material style, the bundled fonts with Inter as
// the default face, and text drawn with the platform's glyph rasteriser.
void setUpLook();

// What the client's windows ask of the scene graph, set before the first of them is created.
void setUpRenderer();
