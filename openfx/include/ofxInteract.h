#ifndef RECURVA_OFX_INTERACT_H
#define RECURVA_OFX_INTERACT_H
/* The OpenFX interact suite: only its name is used here (a host that offers overlays or
   custom interacts must also offer this suite). */

#include "ofxCore.h"

#define kOfxInteractSuite "OfxInteractSuite"

#endif
