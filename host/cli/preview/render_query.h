#ifndef RECURVA_CLI_PREVIEW_RENDER_QUERY_H
#define RECURVA_CLI_PREVIEW_RENDER_QUERY_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "effect_description.h"
#include "effect_options.h"
#include "info.h"

// What a render request of the preview asks for, read from its query: the effect's parameters
// under the names of `recurva render`'s options without the dashes (min-depth=-3), with the same
// value spellings and keyframes (evolution=0:0,48:1), and the render's own settings scale, time
// (a frame, as --frames T renders it), loop (as --loop N, with time one of its frames),
// supersample (as --supersample N) and, for "render full size", format (the file's format).
namespace recurva::cli::preview {

// A request the preview refuses: the one-line reason goes back to the client.
class QueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RenderQuery {
  std::vector<EffectOptions::Given> values;  // in the plug-in's parameter order
  double scale = 1.0;
  int time = 0;
  int loop = 0;  // 0: no loop
  int samplesPerSide = 1;
  std::string view;  // renders of one view overtake each other; empty: none
  std::string format;  // a name of saveFormats(); empty: none given
};

// The formats "render full size" writes, as `recurva render` writes a file of that extension.
struct SaveFormat {
  const char* name;       // as the query names it
  const char* extension;  // of the file written, and of the command line's output
  const char* label;      // for the page
};
const std::vector<SaveFormat>& saveFormats();
const SaveFormat& saveFormatNamed(const std::string& name);  // one of saveFormats()

// Which of the render's own settings a request may carry.
struct QueryRules {
  bool scale = true;  // "render full size" has none
  bool view = true;
  bool format = false;  // "render full size" only: the page shows every render as a PNG does
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Reads the parameters of a request (the access token already taken out). Throws QueryError on
// an unknown or repeated name or a value `recurva render` would not take.
RenderQuery readRenderQuery(const QueryParams& params, const EffectDescription& effect,
                            const OptionOf& optionOf, const QueryRules& rules = {});

}  // namespace recurva::cli::preview

#endif
