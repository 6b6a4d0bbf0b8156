// Plug-in binaries on Windows: LoadLibraryExW on the path converted from UTF-8, so that any
// name loads whatever the system's code page; the DLL's own folder searched for what it needs.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "library_loader.h"

namespace recurva::host::platform {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        result.data(), length);
  return result;
}

std::string narrow(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(length - 1));
  return result;
}

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length > 0 ? narrow(buffer) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return (message.empty() ? "error" : message) + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* openLibrary(const std::string& path, std::string* error) {
  std::wstring widePath = wide(path);
  // LoadLibraryExW takes backslashes only; bundles' inner paths are written with '/'.
  for (wchar_t& c : widePath) {
    if (c == L'/') c = L'\\';
  }
  if (widePath.empty()) {
    *error = "the path is not valid UTF-8";
    return nullptr;
  }
  // No dialog box for a missing dependency or a damaged file: the reason is returned instead.
  DWORD previousMode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE library = ::LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = ::GetLastError();
  ::SetThreadErrorMode(previousMode, nullptr);
  if (library == nullptr) *error = systemMessage(code);
  return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

char pluginPathSeparator() { return ';'; }

std::vector<std::string> defaultPluginFolders() {
  // %CommonProgramFiles% is "C:\Program Files\Common Files" unless Windows lives elsewhere.
  const wchar_t* common = ::_wgetenv(L"CommonProgramFiles");
  const std::string base = common != nullptr && *common != L'\0'
                               ? narrow(common)
                               : std::string("C:\\Program Files\\Common Files");
  return {base + "\\OFX\\Plugins"};
}

}  // namespace recurva::host::platform
