#ifndef RECURVA_CLI_PREVIEW_RENDER_QUERY_H
#define RECURVA_CLI_PREVIEW_RENDER_QUERY_H

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands/info.h"
#include "options/effect_options.h"
#include "plugin/effect_description.h"

// What a render request of the preview asks for, read from its query: the effect's parameters
// under the names of `recurva render`'s options without the dashes (min-depth=-3), with the same
// value spellings and keyframes (evolution=0:0,48:1), and the render's own settings scale, time
// (a frame, as --frames T renders it), loop (as --loop N, with time one of its frames),
// supersample (as --supersample N), region (a part of the picture only, for a view that shows
// no more of it) and, for "render full size", format (the file's format).
namespace recurva::cli::preview {

// A request the preview refuses: the one-line reason goes back to the client.
// `param` names the query parameter whose value was refused, when the reason is one value's.
class QueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  QueryError(std::string param, const std::string& reason)
      : std::runtime_error(reason), _param(std::move(param)) {}
  const std::string& param() const { return _param; }

 private:
  std::string _param;
};

// A part of the picture at the render scale, in its pixels counted from its top-left corner
// (rows downward, as the PNG of it runs): the columns x to x + width - 1, rows y to y + height - 1.
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};

struct RenderQuery {
  std::vector<EffectOptions::Given> values;  // in the plug-in's parameter order
  double scale = 1.0;
  int time = 0;
  int loop = 0;  // 0: no loop
  int samplesPerSide = 1;
  std::optional<Region> region;  // none: the whole picture
  std::string view;              // renders of one view overtake each other; empty: none
  long long sequence = -1;       // the order its client asked in, within the view; -1: none
  std::string format;            // a name of saveFormats(); empty: none given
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
  bool region = true;  // "render full size" writes the whole picture
};

// Throws QueryError unless `region` lies within a picture of `width` x `height` pixels.
void checkRegionWithin(const Region& region, int width, int height);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Reads the parameters of a request (the access token already taken out). Throws QueryError on
// an unknown or repeated name or a value `recurva render` would not take.
RenderQuery readRenderQuery(const QueryParams& params, const EffectDescription& effect,
                            const OptionOf& optionOf, const QueryRules& rules = {});

}  // namespace recurva::cli::preview

#endif
