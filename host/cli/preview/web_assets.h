#ifndef RECURVA_CLI_PREVIEW_WEB_ASSETS_H
#define RECURVA_CLI_PREVIEW_WEB_ASSETS_H

#include <string>
#include <string_view>

// The page, its script and its style, built into the executable from the files of web/ (the
// build writes web_assets_data.cpp), so the preview needs nothing but itself.
namespace recurva::cli::preview {

struct WebAsset {
  std::string_view body;
  const char* contentType;
};

// The asset served at `path` ("/", "/preview.js", ...), or null.
const WebAsset* findWebAsset(const std::string& path);

}  // namespace recurva::cli::preview

#endif
