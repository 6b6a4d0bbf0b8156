#include "preview_server.h"

#include <OpenImageIO/imageio.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "access_gate.h"
#include "base/cli_error.h"
#include "base/safe_write.h"
#include "images/image_io.h"
#include "images/output_conversion.h"
#include "png_encoding.h"
#include "reason_line.h"
#include "web_assets.h"

namespace recurva::cli::preview {

namespace {

// File names need not be UTF-8; what is not becomes U+FFFD rather than invalid JSON.
std::string jsonText(const nlohmann::json& json) {
  // The default error handler would throw on such a name; -1 keeps the JSON on one line.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Renders at once across all clients; one more is told to come back (503), never queued.
constexpr int kMostRendersAtOnce = 4;

// Requests carry their values in the query; a body is never needed.
constexpr std::size_t kMostBodyBytes = 1024;

// Begins with nothing allowed and opens what the page needs. Inline scripts and styles are not
// covered by 'self' and do not run. The last three directives are spelled out because they do not
// fall back to default-src.
const char* const kPageSecurity =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self' blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The page's address contains the token, so no-referrer keeps the browser from passing it on in a
// Referer header, and no-store keeps answers out of caches.
void addCommonHeaders(httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("X-Frame-Options", "DENY");
}

void refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reasonLine(reason), "text/plain; charset=utf-8");
}

// Every parameter of the request's query as it came, in order, decoded. (The HTTP library's
// own table drops a pair that repeats one before it, which would hide a repeated token or
// value.)
QueryParams queryOf(const httplib::Request& request) {
  QueryParams params;
  const std::size_t mark = request.target.find('?');
  if (mark == std::string::npos) return params;
  const std::string query = request.target.substr(mark + 1);
  for (std::size_t at = 0; at <= query.size();) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      params.emplace_back(httplib::detail::decode_url(pair.substr(0, equals), true),
                          equals == std::string::npos
                              ? std::string()
                              : httplib::detail::decode_url(pair.substr(equals + 1), true));
    }
    at = end + 1;
  }
  return params;
}

// The parameters of a request without the access token.
QueryParams paramsOf(const httplib::Request& request) {
  QueryParams params;
  for (auto& [name, value] : queryOf(request)) {
    if (name != "token") params.emplace_back(std::move(name), std::move(value));
  }
  return params;
}

// "shots/a.0001.exr" gives "a.0001", as only the last extension is cut. A path without a file
// name, such as "shots/", gives "picture".
std::string stemOf(const std::optional<std::string>& input) {
  if (!input) return "test-card";
  const std::string stem = std::filesystem::path(*input).stem().string();
  return stem.empty() ? "picture" : stem;
}

// What "render full size" writes unless told otherwise: the input's own format, or for one it
// does not offer, OpenEXR for a floating-point picture (which keeps its values) and PNG for
// any other.
std::string ownSaveFormat(const std::optional<std::string>& input, Depth fileDepth) {
  std::string own = fileDepth == Depth::kFloat ? "exr" : "png";
  if (!input) return own;
  const std::unique_ptr<OIIO::ImageInput> reader = OIIO::ImageInput::create(*input);
  if (!reader) {
    OIIO::geterror();  // read already, by content: its extension names no format
    return own;
  }
  const std::string name = reader->format_name();
  for (const SaveFormat& format : saveFormats()) {
    if (name == format.name || (name == "openexr" && std::string(format.name) == "exr")) {
      return format.name;
    }
  }
  return own;
}

// The name of a parameter the query gives more than once, if any. A repeated value is refused
// on every path: which of them counts would be the server's guess.
std::optional<std::string> repeatedParam(const httplib::Request& request) {
  std::set<std::string> seen;
  for (const auto& [name, value] : paramsOf(request)) {
    if (!seen.insert(name).second) return name;
  }
  return std::nullopt;
}

// Names tried for a saved picture before the save gives up.
constexpr int kMostSaveNames = 10000;

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ip.clear();
  port = 0;
  if (got != 0 || address.ss_family != AF_INET) return;
  const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &inet.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(inet.sin_port);
}

// A connection of the reception as the HTTP library reads and writes it.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(ClientConnection& connection) : _connection(connection) {}
  bool is_readable() const override { return _connection.readable(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* into, size_t size) override { return _connection.read(into, size); }
  ssize_t write(const char* from, size_t size) override { return _connection.write(from, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(_connection.fd(), true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(_connection.fd(), false, ip, port);
  }
  socket_t socket() const override { return _connection.fd(); }

 private:
  ClientConnection& _connection;
};

}  // namespace

// The HTTP library's request handling (parsing, routing, answering) for one request of a
// connection the reception has read the head of.
class PreviewServer::Dispatcher : public httplib::Server {
 public:
  void serveOne(ClientConnection& connection) {
    ConnectionStream stream(connection);
    bool closed = false;
    process_request(stream, true, closed, nullptr);
  }
};

class PreviewServer::Routes {
 public:
  Routes(PreviewRenderer& renderer, const EffectDescription& effect, OptionOf optionOf,
         ServerSetup setup)
      : renderer(renderer),
        effect(effect),
        optionOf(std::move(optionOf)),
        setup(std::move(setup)),
        gate(kMostRendersAtOnce, renderer.renderMemory(this->setup.memory)),
        ownFormat(ownSaveFormat(this->setup.input, renderer.sourceFile().fileDepth)) {}

  void install(httplib::Server& server, const int& port);

  PreviewRenderer& renderer;
  const EffectDescription& effect;
  const OptionOf optionOf;
  const ServerSetup setup;
  RenderGate gate;
  const std::string ownFormat;  // what "render full size" writes unless asked otherwise

 private:
  bool admitted(const httplib::Request& request, httplib::Response& response, int port) const;
  void page(httplib::Response& response) const;
  void source(httplib::Response& response) const;
  void sourcePicture(const httplib::Request& request, httplib::Response& response);
  void render(const httplib::Request& request, httplib::Response& response);
  void save(const httplib::Request& request, httplib::Response& response);
  // A ticket for a render of `query`, or nothing with the refusal answered.
  std::unique_ptr<RenderGate::Ticket> admit(const RenderQuery& query, Coverage coverage,
                                            const std::string& view, long long sequence,
                                            httplib::Response& response);
};

std::unique_ptr<RenderGate::Ticket> PreviewServer::Routes::admit(const RenderQuery& query,
                                                                 Coverage coverage,
                                                                 const std::string& view,
                                                                 long long sequence,
                                                                 httplib::Response& response) {
  const std::uint64_t bytes = renderer.renderOwnBytes(query, coverage);
  RenderGate::Refusal why = RenderGate::Refusal::kNone;
  std::unique_ptr<RenderGate::Ticket> ticket = gate.admit(view, sequence, bytes, &why);
  switch (why) {
    case RenderGate::Refusal::kNone:
      break;
    case RenderGate::Refusal::kTooLarge:
      // Never admitted, however long the client waits: a refusal of its values, not "busy".
      refuse(response, 413,
             "too large: this render would need " + memoryText(bytes) +
                 " of memory beside the source's " + memoryText(renderer.sharedBytes()) +
                 ", more than the " + memoryText(setup.memory.bytes) + " allowed (" +
                 setup.memory.origin + "); ask for less supersampling, a smaller scale or region");
      break;
    case RenderGate::Refusal::kMemory:
      refuse(response, 503, "busy: the renders running hold the memory this one needs, try again");
      break;
    case RenderGate::Refusal::kCount:
    case RenderGate::Refusal::kStopped:
      refuse(response, 503,
             "busy: " + std::to_string(kMostRendersAtOnce) + " renders are running, try again");
      break;
  }
  return ticket;
}

bool PreviewServer::Routes::admitted(const httplib::Request& request, httplib::Response& response,
                                     int port) const {
  Credentials given;
  for (auto [at, end] = request.headers.equal_range("Host"); at != end; ++at) {
    given.hosts.push_back(at->second);
  }
  for (const auto& [name, value] : queryOf(request)) {
    if (name == "token") given.tokens.push_back(value);
  }
  const std::optional<std::string> refusal = accessRefusal(given, port, setup.token);
  if (refusal) {
    refuse(response, 403, *refusal);
    return false;
  }
  if (const std::optional<std::string> repeated = repeatedParam(request)) {
    refuse(response, 400, *repeated + ": given more than once");
    return false;
  }
  return true;
}

void PreviewServer::Routes::page(httplib::Response& response) const {
  const WebAsset* asset = findWebAsset("/");
  std::string body(asset->body);
  // The page names its script and style with the token, as every request must carry it.
  for (std::size_t at = body.find("@TOKEN@"); at != std::string::npos;
       at = body.find("@TOKEN@", at)) {
    // The marker is 7 characters long. The search resumes where the token was put in, so the token
    // must not contain the marker itself or the loop would not end.
    body.replace(at, 7, setup.token);
  }
  response.set_header("Content-Security-Policy", kPageSecurity);
  response.set_content(body, asset->contentType);
}

void PreviewServer::Routes::source(httplib::Response& response) const {
  const SourceFile& file = renderer.sourceFile();
  nlohmann::json json;
  json["input"] = setup.input ? nlohmann::json(*setup.input) : nlohmann::json(nullptr);
  // The frame every picture of the page shows (see preview_renderer.h), at full size.
  json["width"] = file.windows.fullWidth;
  json["height"] = file.windows.fullHeight;
  json["pixelAspectRatio"] = file.pixelAspectRatio;
  json["depth"] = depthName(file.image.depth);
  json["outputStem"] = stemOf(setup.input) + "-recurva";
  nlohmann::json formats = nlohmann::json::array();
  for (const SaveFormat& format : saveFormats()) {
    formats.push_back(
        {{"name", format.name}, {"extension", format.extension}, {"label", format.label}});
  }
  json["outputFormats"] = formats;
  json["outputFormat"] = ownFormat;
  response.set_content(jsonText(json), "application/json");
}

void PreviewServer::Routes::sourcePicture(const httplib::Request& request,
                                          httplib::Response& response) {
  QueryParams params = paramsOf(request);
  for (const auto& [name, text] : params) {
    if (name != "scale" && name != "region") {
      return refuse(response, 400, "unknown parameter '" + name + "'");
    }
  }
  const RenderQuery query = readRenderQuery(params, effect, optionOf);
  // Its copies (the source at the scale, the part shown, its display form and the PNG) are held
  // against the memory as a render's of the same scale and region would be, which holds more:
  // pictures at many scales at once must not take what the renders are kept within.
  const std::uint64_t bytes = renderer.renderOwnBytes(query);
  RenderGate::Refusal why = RenderGate::Refusal::kNone;
  const std::unique_ptr<RenderGate::Ticket> ticket = gate.reserve(bytes, &why);
  if (why == RenderGate::Refusal::kTooLarge) {
    return refuse(response, 413,
                  "too large: this picture of the source would need " + memoryText(bytes) +
                      " of memory beside the source's " + memoryText(renderer.sharedBytes()) +
                      ", more than the " + memoryText(setup.memory.bytes) + " allowed (" +
                      setup.memory.origin + "); ask for a smaller scale or region");
  }
  if (why == RenderGate::Refusal::kMemory) {
    return refuse(response, 503,
                  "busy: the renders running hold the memory this picture needs, try again");
  }
  if (why != RenderGate::Refusal::kNone) {
    return refuse(response, 503, "busy: the server is stopping");
  }
  // Shown as a PNG of it would hold it: in the display window, a linear source converted to
  // sRGB.
  const std::string& colourSpace = renderer.sourceFile().colourSpace;
  const std::shared_ptr<const Image> picture = renderer.shownSourceAt(query.scale, query.region);
  const Image& shown = *picture;
  response.set_content(convertedForDisplay(colourSpace) ? encodePng(forDisplay(shown, colourSpace))
                                                        : encodePng(shown),
                       "image/png");
}

void PreviewServer::Routes::render(const httplib::Request& request, httplib::Response& response) {
  const RenderQuery query = readRenderQuery(paramsOf(request), effect, optionOf);
  const std::unique_ptr<RenderGate::Ticket> ticket =
      admit(query, Coverage::kShown, query.view, query.sequence, response);
  if (!ticket) return;
  if (ticket->abortFlag()->load()) {
    // A later-numbered render of the view came first and is running.
    response.status = 204;
    response.set_header("X-Recurva-Overtaken", "by a newer render of this view");
    return;
  }
  // A client that goes away stops its render: nobody would see it.
  const Reception::GoneWatch watch([&ticket] { ticket->stop(); });
  std::vector<std::string> notes;
  const std::optional<Image> picture = renderer.render(query, ticket->abortFlag(), &notes);
  if (!picture) {
    // Not a fault: the client asked for something newer, which answers instead (or it has
    // gone, or the server is stopping).
    response.status = 204;
    response.set_header("X-Recurva-Overtaken", "by a newer render of this view");
    return;
  }
  // What `recurva render` notes of values that draw nothing, for the page to say over the
  // picture: a JSON list of lines (escaped to ASCII, so any text fits a header).
  if (!notes.empty())
    response.set_header("X-Recurva-Notes", nlohmann::json(notes).dump(-1, ' ', true));
  // What `recurva render` would write into a PNG: a linear source's colour converted to sRGB.
  // (Copied only when converted: most pictures are shown as they are.)
  const std::string& colourSpace = renderer.sourceFile().colourSpace;
  response.set_content(convertedForDisplay(colourSpace)
                           ? encodePng(forDisplay(*picture, colourSpace))
                           : encodePng(*picture),
                       "image/png");
}

void PreviewServer::Routes::save(const httplib::Request& request, httplib::Response& response) {
  QueryRules rules;
  rules.scale = false;
  rules.view = false;
  rules.format = true;
  rules.region = false;
  const RenderQuery query = readRenderQuery(paramsOf(request), effect, optionOf, rules);
  const SaveFormat& format = saveFormatNamed(query.format.empty() ? ownFormat : query.format);
  const std::unique_ptr<RenderGate::Ticket> ticket =
      admit(query, Coverage::kRenderWindow, "", RenderGate::kNoSequence, response);
  if (!ticket) return;
  const Reception::GoneWatch watch([&ticket] { ticket->stop(); });
  // All of the render window, which the conversion cuts the file's part from, as render does.
  const std::optional<Image> picture =
      renderer.render(query, ticket->abortFlag(), nullptr, Coverage::kRenderWindow);
  if (!picture) return refuse(response, 503, "the save was stopped: the preview is stopping");

  // The file `recurva render` writes with the same values into a file of that extension: the
  // same conversion for the format (colour, alpha, windows) and the same writer.
  const std::string stem = stemOf(setup.input) + "-recurva";
  const std::string extension = format.extension;
  const std::string target = setup.startFolder + "/" + stem + extension;
  const SourceFile& file = renderer.sourceFile();
  const std::shared_ptr<const Source> source = renderer.sourceAt(1.0);
  const OutputConversion conversion =
      planOutputConversion({file.hasAlpha, file.colourSpace, file.pixelAspectRatio, source->layout},
                           target, picture->depth, false, false);
  ImageWriter writer(target);
  // A name of its own in the start folder: the file is written once under a temporary name,
  // then given the first free name in one step that fails when the name exists, so nothing
  // is replaced, also when another preview saves into the same folder at the same time.
  PendingFile pending(target);
  writer.write(convertForOutput(*picture, conversion), pending);
  std::string name = stem + extension;
  for (int n = 2; !pending.commitAsNew(setup.startFolder + "/" + name); ++n) {
    if (n > kMostSaveNames) {
      throw failure("cannot save into '" + setup.startFolder +
                    "': " + std::to_string(kMostSaveNames) + " names of '" + stem + "' are taken");
    }
    name = stem + "-" + std::to_string(n) + extension;
  }
  // What render tells on stderr of the conversions, for the page to show, without the folder.
  std::vector<std::string> notes = conversion.notes;
  for (std::string& line : writer.takeNotes()) notes.push_back(std::move(line));
  for (std::string& line : notes) {
    if (line.rfind(target + ": ", 0) == 0) line.erase(0, target.size() + 2);
  }
  response.set_content(jsonText({{"file", name}, {"notes", notes}}), "application/json");
}

void PreviewServer::Routes::install(httplib::Server& server, const int& port) {
  server.set_pre_routing_handler(
      [this, &port](const httplib::Request& request, httplib::Response& response) {
        addCommonHeaders(response);
        return admitted(request, response, port) ? httplib::Server::HandlerResponse::Unhandled
                                                 : httplib::Server::HandlerResponse::Handled;
      });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        addCommonHeaders(response);
        switch (response.status) {
          case 404:
            refuse(response, 404, "not found: the page is /, the API under /api/ (see the README)");
            break;
          case 413:
            refuse(response, 413, "the request's body is too large (requests carry no body)");
            break;
          case 414:
            refuse(response, 414, "the request is too long");
            break;
          default:
            refuse(response, response.status, "the request was refused");
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr thrown) {
        try {
          std::rethrow_exception(thrown);
        } catch (const QueryError& error) {
          refuse(response, 400, error.what());
          // Which control of the page to mark: a name of the query's own, never the client's.
          if (!error.param().empty()) response.set_header("X-Recurva-Refused", error.param());
        } catch (const CliError& error) {
          refuse(response, 500, error.what());
        } catch (const std::bad_alloc&) {
          refuse(response, 503, "out of memory");
        } catch (const std::exception& error) {
          refuse(response, 500, error.what());
        }
      });

  for (const char* path : {"/preview.js", "/preview.css"}) {
    server.Get(path, [path](const httplib::Request&, httplib::Response& response) {
      const WebAsset* asset = findWebAsset(path);
      response.set_content(std::string(asset->body), asset->contentType);
    });
  }
  server.Get("/", [this](const httplib::Request&, httplib::Response& response) { page(response); });
  server.Get("/api/effect", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(setup.effectJson, "application/json");
  });
  server.Get("/api/source",
             [this](const httplib::Request&, httplib::Response& response) { source(response); });
  server.Get("/api/source.png",
             [this](const httplib::Request& request, httplib::Response& response) {
               sourcePicture(request, response);
             });
  server.Get("/api/render", [this](const httplib::Request& request, httplib::Response& response) {
    render(request, response);
  });
  server.Post("/api/save", [this](const httplib::Request& request, httplib::Response& response) {
    save(request, response);
  });
}

PreviewServer::PreviewServer(PreviewRenderer& renderer, const EffectDescription& effect,
                             OptionOf optionOf, ServerSetup setup)
    : _server(std::make_unique<Dispatcher>()),
      _routes(std::make_unique<Routes>(renderer, effect, std::move(optionOf), std::move(setup))) {
  _server->set_payload_max_length(kMostBodyBytes);
  _routes->install(*_server, _port);
  _reception = std::make_unique<Reception>(
      ReceptionLimits{}, [this](ClientConnection& connection) { _server->serveOne(connection); },
      [this] { _routes->gate.stopAll(); });
}

// Defined here because the header only declares Routes and httplib::Server, and unique_ptr needs
// the complete types to delete them.
PreviewServer::~PreviewServer() = default;

int PreviewServer::bind(int port) {
  if (port < 0 || port > 65535) {
    throw usageError("--port: " + std::to_string(port) + " is not a port from 0 to 65535");
  }
  errno = 0;
  const int bound = _reception->bind(port);
  if (bound > 0) _port = bound;
  if (bound <= 0) {
    const int error = errno;
    throw failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                  (error == EADDRINUSE ? std::string("the port is in use")
                   : error != 0        ? std::string(std::strerror(error))
                                       : std::string("the system refused")));
  }
  return _port;
}

bool PreviewServer::serve() { return _reception->run(); }

bool PreviewServer::listening() const { return _reception->running(); }

void PreviewServer::stop() { _reception->stop(); }

std::string PreviewServer::address() const {
  // Meaningful only after bind(), as `_port` is 0 before it.
  return "http://127.0.0.1:" + std::to_string(_port) + "/?token=" + _routes->setup.token;
}

}  // namespace recurva::cli::preview
