// A 5 x 7 pixel font for the labels of the benchmark plot, so that drawing it needs no font
// files: digits, lower-case letters, a few capitals and the punctuation the labels use.
#ifndef RECURVA_BENCH_BITMAP_FONT_H
#define RECURVA_BENCH_BITMAP_FONT_H

namespace recurva::bench {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows, top first, of five characters each ('#' inked, '.' blank); a character the font
// lacks is drawn as an open box.
const char* const* glyphRows(char c);

}  // namespace recurva::bench

#endif
