/*
 * Declares plain C records for one RGBA pixel at byte, short and float depth, red first and alpha
 * last.
 */
#ifndef RECURVA_OFX_PIXELS_H
#define RECURVA_OFX_PIXELS_H
/* OpenFX pixel records. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxRGBAColourB { unsigned char r, g, b, a; } OfxRGBAColourB;
typedef struct OfxRGBAColourS { unsigned short r, g, b, a; } OfxRGBAColourS;
typedef struct OfxRGBAColourF { float r, g, b, a; } OfxRGBAColourF;

#ifdef __cplusplus
}
#endif

#endif
