#ifndef OFXS_IMAGE_H
#define OFXS_IMAGE_H
// An image the host handed over. Its properties are read once, when it is wrapped; bounds are
// in pixels at the render scale, x1 and y1 inclusive, x2 and y2 exclusive. Deleting the image
// releases it to the host.

#include <cstddef>

#include "ofxImageEffect.h"
#include "ofxsEnums.h"
#include "ofxsPropertySet.h"

namespace OFX {

class ImageBase {
 public:
  // Reads depth, components, bounds, render scale and pixel aspect ratio; throws when the host
  // cannot report one of them.
  explicit ImageBase(OfxPropertySetHandle props);
  virtual ~ImageBase() = default;
  ImageBase(const ImageBase&) = delete;
  ImageBase& operator=(const ImageBase&) = delete;

  const PropertySet& getPropertySet() const { return _props; }
  BitDepthEnum getPixelDepth() const { return _pixelDepth; }
  PixelComponentEnum getPixelComponents() const { return _pixelComponents; }
  OfxRectI getBounds() const { return _bounds; }
  OfxPointD getRenderScale() const { return _renderScale; }
  double getPixelAspectRatio() const { return _pixelAspectRatio; }
  // Bytes of one pixel: components times bytes per sample; 0 for an unknown layout.
  int getPixelBytes() const { return _pixelBytes; }

 protected:
  PropertySet _props;
  BitDepthEnum _pixelDepth;
  PixelComponentEnum _pixelComponents;
  OfxRectI _bounds;
  OfxPointD _renderScale;
  double _pixelAspectRatio;
  int _pixelBytes;
};

class Image : public ImageBase {
 public:
  // Wraps the host's image; the wrapper releases it from then on. When reading its properties
  // throws, nothing was taken over and the caller still has to release it.
  explicit Image(OfxPropertySetHandle props);
  ~Image() override;

  void* getPixelData() const { return _pixelData; }
  int getRowBytes() const { return _rowBytes; }

  // Address of pixel (x, y): null outside the bounds or for a pixel size of 0; otherwise
  // data + (y - y1) * rowBytes + (x - x1) * pixelBytes, rows running upward in y (row bytes
  // may be negative). Computed in ptrdiff_t, so offsets past 2 GiB are exact.
  void* getPixelAddress(int x, int y) const;

 private:
  void* _pixelData;
  int _rowBytes;
};

// The offset arithmetic of Image::getPixelAddress, on its own: the byte offset of pixel (x, y)
// from the data pointer, or false when the pixel has no address.
bool pixelByteOffset(const OfxRectI& bounds, int rowBytes, int pixelBytes, int x, int y,
                     std::ptrdiff_t* offset);

}  // namespace OFX

#endif
