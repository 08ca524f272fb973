#pragma once

namespace qn {

// Adds the typefaces bundled with the application (Inter in its regular, medium, semi-bold and
// bold weights; JetBrains Mono for addresses; Newsreader, regular and semi-bold, for the serif
// headings) to the application's font database, so the screens look the same on every
// machine. Needs the application object; a second call does nothing. False when a face could not
// be loaded (the screens then fall back to the system's sans-serif face).
bool loadBundledFonts();

} // namespace qn
