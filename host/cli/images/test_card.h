#ifndef RECURVA_CLI_TEST_CARD_H
#define RECURVA_CLI_TEST_CARD_H

#include "image.h"

namespace recurva::cli {

constexpr int kTestCardWidth = 1280;
constexpr int kTestCardHeight = 720;

// The source when no input file is given: a picture drawn in code, the same on every machine
// (integer arithmetic only), that shows the spiral well. A rainbow sweep brightening toward the
// top under a grid of dark lines gives colour and edges, rings in the middle show how each copy
// is scaled, a letter F in the upper left shows which way is up and whether anything is
// mirrored, and a white frame inside a border whose alpha ramps to zero at the edge shows where
// each nested copy ends. 8-bit RGBA, rows bottom-up like every Image.
Image drawTestCard(int width = kTestCardWidth, int height = kTestCardHeight);

}  // namespace recurva::cli

#endif
