// Images the plug-in has fetched and not yet released, each an image property set that keeps
// its pixels alive until clipReleaseImage.
#ifndef RECURVA_HOST_SRC_FETCHED_IMAGES_H
#define RECURVA_HOST_SRC_FETCHED_IMAGES_H

namespace recurva::host {

class InstanceState;

// Drops what the instance never released, when it goes away.
void forgetImagesOf(const InstanceState* instance);

}  // namespace recurva::host

#endif
