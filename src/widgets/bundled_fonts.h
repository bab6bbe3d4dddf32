#pragma once

// Loads the fonts embedded in the application (Inter, JetBrains Mono and the icon font) into the font
// database.
// Safe to call more than once.
void registerBundledFonts();
