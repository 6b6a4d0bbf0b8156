// Plug-in binaries on Linux (and other POSIX systems): dlopen, local symbols, bound at once.
#include <dlfcn.h>

#include "library_loader.h"

namespace recurva::host::platform {

void* openLibrary(const std::string& path, std::string* error) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    *error = reason != nullptr ? reason : "failed";
  }
  return library;
}

void* librarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

void closeLibrary(void* library) { ::dlclose(library); }

bool isPathSeparator(char c) { return c == '/'; }

char pluginPathSeparator() { return ':'; }

std::vector<std::string> defaultPluginFolders() {
#if defined(__APPLE__)
  return {"/Library/OFX/Plugins"};
#else
  return {"/usr/OFX/Plugins"};
#endif
}

}  // namespace recurva::host::platform
