// Loading a plug-in's binary, and where a platform keeps plug-ins: one implementation per
// platform (library_loader_posix.cpp, library_loader_windows.cpp), chosen by the build.
// Paths are UTF-8 everywhere.
#ifndef RECURVA_HOST_SRC_LIBRARY_LOADER_H
#define RECURVA_HOST_SRC_LIBRARY_LOADER_H

#include <string>
#include <vector>

namespace recurva::host::platform {

// The library, or null with *error set to the system's reason.
void* openLibrary(const std::string& path, std::string* error);
// The exported function or object of that name, or null.
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);

// Whether c separates the parts of a path: '/', and on Windows '\\' as well.
bool isPathSeparator(char c);

// What separates the folders of OFX_PLUGIN_PATH: ':' on POSIX systems, ';' on Windows.
char pluginPathSeparator();
// The folders hosts of this platform look in after OFX_PLUGIN_PATH.
std::vector<std::string> defaultPluginFolders();

}  // namespace recurva::host::platform

#endif
