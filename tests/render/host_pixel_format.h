#ifndef RECURVA_TESTS_RENDER_HOST_PIXEL_FORMAT_H
#define RECURVA_TESTS_RENDER_HOST_PIXEL_FORMAT_H

// The host library's names for the tests' sample types and component counts.
#include "pixel_formats.h"
#include "recurva/host/image.h"

namespace render_test {

inline recurva::host::BitDepth hostDepth(SampleType type) {
  switch (type) {
    case SampleType::kByte:
      return recurva::host::BitDepth::Byte;
    case SampleType::kShort:
      return recurva::host::BitDepth::Short;
    case SampleType::kFloat:
      return recurva::host::BitDepth::Float;
  }
  return recurva::host::BitDepth::None;
}

// Four components are RGBA, one is alpha.
inline recurva::host::Components hostComponents(int components) {
  return components == 4 ? recurva::host::Components::RGBA : recurva::host::Components::Alpha;
}

}  // namespace render_test

#endif
