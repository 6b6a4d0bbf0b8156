#ifndef RECURVA_CLI_STORED_ALPHA_H
#define RECURVA_CLI_STORED_ALPHA_H

#include <string>

#include "image.h"

// How a file holds its alpha, and the conversions between that and the straight colour the
// effect works in. Associated (premultiplied) colour is the straight colour multiplied by the
// alpha: what OpenEXR always stores, and TIFF and TGA when their files say so. Compositing
// programs read such files as associated, so the command line divides the alpha out on the way
// in and multiplies it in on the way out. Format names are OpenImageIO's ("openexr", "tiff").
// The image functions change RGBA images in place and leave any other layout as it is; integer
// samples are rounded to the nearest.
namespace recurva::cli {

// Whether to read and write values as the format means them or exactly as they are stored.
enum class AlphaValues { kAsTheFormatMeans, kAsStored };

// Whether a file of `format` that has alpha holds associated colour: OpenEXR always; TIFF and
// TGA unless OpenImageIO, asked to keep straight values, reports them straight
// ("oiio:UnassociatedAlpha"); any other format is taken as straight, as PNG, GIF and WebP are.
bool readsAssociatedAlpha(const std::string& format, bool hasAlpha, bool reportedStraight);

// Whether files of `format` hold associated colour whatever they are told: OpenEXR. TIFF and TGA
// are written straight and tagged so, which their readers honour.
bool writesAssociatedAlpha(const std::string& format);

// One colour sample from associated to straight and back, in the units of the depth (0-255,
// 0-65535, or float with 1 as full). Where alpha is 0 (or, in float, not above 0) the colour
// is left as stored on the way in, and is 0 on the way out.
float straightSample(float colour, float alpha);
float associatedSample(float colour, float alpha);
unsigned straightSample(unsigned colour, unsigned alpha, unsigned full);
unsigned associatedSample(unsigned colour, unsigned alpha, unsigned full);

// The colour of every pixel divided by its alpha (clamped to full for integer depths); rows in
// bands on up to `threads` threads.
void unpremultiply(Image& image, int threads = 1);
// The colour of every pixel multiplied by its alpha.
void premultiply(Image& image, int threads = 1);

// Whether every alpha sample of an RGBA image is full (true for images without alpha).
bool alphaIsOpaque(const Image& image, int threads = 1);

}  // namespace recurva::cli

#endif
