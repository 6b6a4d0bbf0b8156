#ifndef RECURVA_CLI_PREVIEW_PREVIEW_SERVER_H
#define RECURVA_CLI_PREVIEW_PREVIEW_SERVER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/memory_budget.h"
#include "commands/info.h"
#include "plugin/effect_description.h"
#include "preview_renderer.h"
#include "reception.h"

// The preview's web server, on 127.0.0.1 only. Every request must carry the access token as
// the query parameter "token" and a Host header naming the address the server listens on
// (127.0.0.1:PORT; a name a web page could point elsewhere by DNS is not taken); anything else
// is refused with 403. It serves the page and the API of the README; the only files it touches
// are the ones "render full size" creates in the start folder. What a client may send and how
// long it may take are bounded (see reception.h), and a render whose client goes away is
// stopped.
namespace recurva::cli::preview {

struct ServerSetup {
  std::string token;
  std::string effectJson;            // what `recurva info --json` prints
  std::optional<std::string> input;  // as given on the command line; empty: the test card
  std::string startFolder;           // where "render full size" writes
  // What the preview may take (--max-memory): its renders at once reserve no more than is left
  // of it beside the source it holds.
  MemoryBudget memory{~std::uint64_t(0), "no limit"};
};

class PreviewServer {
 public:
  PreviewServer(PreviewRenderer& renderer, const EffectDescription& effect, OptionOf optionOf,
                ServerSetup setup);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port); returns the port. Throws CliError when it
  // cannot (the port in use, ...).
  int bind(int port);
  // Serves until stop(); returns false when serving failed.
  bool serve();
  // Whether serve() has started listening: from then on stop() ends it.
  bool listening() const;
  // From any thread, also before serve() (which then returns at once): stops serving.
  // Requests in progress have a moment to finish; renders still running then are stopped.
  void stop();

  std::string address() const;  // http://127.0.0.1:PORT/?token=TOKEN

 private:
  class Routes;
  class Dispatcher;
  std::unique_ptr<Dispatcher> _server;
  std::unique_ptr<Routes> _routes;
  std::unique_ptr<Reception> _reception;
  int _port = 0;
};

}  // namespace recurva::cli::preview

#endif
