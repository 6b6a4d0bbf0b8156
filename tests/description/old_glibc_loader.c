/* A loader as small as a host can be, built against an older glibc than the build machine's
 * and run under it: it opens the bundle with every symbol bound at once, reads its
 * registration, and sends the load action through a host that has no suites, which the
 * effect refuses by throwing and catching an exception inside the bundle (so its C++ runtime,
 * unwinder and once-initialisation run on that glibc), then unload.
 * Usage: old_glibc_loader BUNDLE_BINARY; exits 0 when every step behaved. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "ofxCore.h"

static const void* noSuite(OfxPropertySetHandle host, const char* name, int version) {
  (void)host;
  (void)name;
  (void)version;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s BUNDLE_BINARY\n", argv[0]);
    return 2;
  }
  void* bundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!bundle) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  int (*count)(void) = (int (*)(void))dlsym(bundle, "OfxGetNumberOfPlugins");
  OfxPlugin* (*get)(int) = (OfxPlugin * (*)(int)) dlsym(bundle, "OfxGetPlugin");
  if (!count || !get || count() != 1) {
    fprintf(stderr, "no single plug-in registered\n");
    return 1;
  }
  OfxPlugin* plugin = get(0);
  if (!plugin || strcmp(plugin->pluginApi, "OfxImageEffectPluginAPI") != 0 ||
      plugin->apiVersion != 1) {
    fprintf(stderr, "not an image effect record\n");
    return 1;
  }
  OfxHost host = {NULL, noSuite};
  plugin->setHost(&host);
  const OfxStatus load = plugin->mainEntry("OfxActionLoad", NULL, NULL, NULL);
  if (load != kOfxStatErrMissingHostFeature) {
    fprintf(stderr, "load without suites answered %d, not kOfxStatErrMissingHostFeature\n", load);
    return 1;
  }
  const OfxStatus other = plugin->mainEntry("OfxActionNoSuchAction", NULL, NULL, NULL);
  if (other != kOfxStatReplyDefault) {
    fprintf(stderr, "an unknown action answered %d\n", other);
    return 1;
  }
  printf("%s %u.%u loaded and refused a host without suites\n", plugin->pluginIdentifier,
         plugin->pluginVersionMajor, plugin->pluginVersionMinor);
  if (dlclose(bundle) != 0) {
    fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  return 0;
}
