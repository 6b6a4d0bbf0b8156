#include "ofxsImage.h"

#include <cstdint>

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {

bool pixelByteOffset(const OfxRectI& bounds, int rowBytes, int pixelBytes, int x, int y,
                     std::ptrdiff_t* offset) {
  if (pixelBytes == 0 || x < bounds.x1 || x >= bounds.x2 || y < bounds.y1 || y >= bounds.y2) {
    return false;
  }
  // Every factor is widened first: a 2 GiB row stride or a tall image must not wrap around.
  *offset = (static_cast<std::ptrdiff_t>(y) - bounds.y1) * rowBytes +
            (static_cast<std::ptrdiff_t>(x) - bounds.x1) * pixelBytes;
  return true;
}

ImageBase::ImageBase(OfxPropertySetHandle props) : _props(props) {
  _pixelComponents =
      mapStringToPixelComponentEnum(_props.propGetString(kOfxImageEffectPropComponents));
  _pixelDepth = mapStringToBitDepthEnum(_props.propGetString(kOfxImageEffectPropPixelDepth));
  _pixelBytes = componentCount(_pixelComponents) * bytesPerComponent(_pixelDepth);
  _bounds.x1 = _props.propGetInt(kOfxImagePropBounds, 0);
  _bounds.y1 = _props.propGetInt(kOfxImagePropBounds, 1);
  _bounds.x2 = _props.propGetInt(kOfxImagePropBounds, 2);
  _bounds.y2 = _props.propGetInt(kOfxImagePropBounds, 3);
  _renderScale.x = _props.propGetDouble(kOfxImageEffectPropRenderScale, 0);
  _renderScale.y = _props.propGetDouble(kOfxImageEffectPropRenderScale, 1);
  _pixelAspectRatio = _props.propGetDouble(kOfxImagePropPixelAspectRatio);
}

Image::Image(OfxPropertySetHandle props) : ImageBase(props) {
  _rowBytes = _props.propGetInt(kOfxImagePropRowBytes);
  _pixelData = _props.propGetPointer(kOfxImagePropData);
  // Samples are read and written as their own type, which needs its natural alignment: rows
  // or data that would put a sample off it are refused rather than touched.
  const int sampleBytes = bytesPerComponent(_pixelDepth);
  if (sampleBytes > 1 && (_rowBytes % sampleBytes != 0 ||
                          reinterpret_cast<std::uintptr_t>(_pixelData) % sampleBytes != 0)) {
    throw Exception::Suite(kOfxStatErrFormat);
  }
}

Image::~Image() {
  if (Private::gEffectSuite) Private::gEffectSuite->clipReleaseImage(_props.propSetHandle());
}

void* Image::getPixelAddress(int x, int y) const {
  std::ptrdiff_t offset = 0;
  if (!_pixelData || !pixelByteOffset(_bounds, _rowBytes, _pixelBytes, x, y, &offset)) {
    return nullptr;
  }
  return static_cast<unsigned char*>(_pixelData) + offset;
}

}  // namespace OFX
