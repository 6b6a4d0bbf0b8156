#include "preview_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "access_gate.h"
#include "cli_error.h"
#include "image_io.h"
#include "png_encoding.h"
#include "reason_line.h"
#include "safe_write.h"
#include "web_assets.h"

namespace recurva::cli::preview {

namespace {

// File names need not be UTF-8; what is not becomes U+FFFD rather than invalid JSON.
std::string jsonText(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Renders at once across all clients; one more is told to come back (503), never queued.
constexpr int kMostRendersAtOnce = 4;

// Requests carry their values in the query; a body is never needed.
constexpr std::size_t kMostBodyBytes = 1024;

const char* const kPageSecurity =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self' blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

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

// The parameters of a request without the access token.
QueryParams paramsOf(const httplib::Request& request) {
  QueryParams params;
  for (const auto& [name, value] : request.params) {
    if (name != "token") params.emplace_back(name, value);
  }
  return params;
}

std::string stemOf(const std::optional<std::string>& input) {
  if (!input) return "test-card";
  const std::string stem = std::filesystem::path(*input).stem().string();
  return stem.empty() ? "picture" : stem;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

class PreviewServer::Routes {
 public:
  Routes(PreviewRenderer& renderer, const EffectDescription& effect, OptionOf optionOf,
         ServerSetup setup)
      : renderer(renderer),
        effect(effect),
        optionOf(std::move(optionOf)),
        setup(std::move(setup)),
        gate(kMostRendersAtOnce) {}

  void install(httplib::Server& server, const int& port);

  PreviewRenderer& renderer;
  const EffectDescription& effect;
  const OptionOf optionOf;
  const ServerSetup setup;
  RenderGate gate;
  std::mutex saveMutex;

 private:
  bool admitted(const httplib::Request& request, httplib::Response& response, int port) const;
  void page(httplib::Response& response) const;
  void source(httplib::Response& response) const;
  void sourcePicture(const httplib::Request& request, httplib::Response& response);
  void render(const httplib::Request& request, httplib::Response& response);
  void save(const httplib::Request& request, httplib::Response& response);
};

bool PreviewServer::Routes::admitted(const httplib::Request& request, httplib::Response& response,
                                     int port) const {
  Credentials given;
  for (auto [at, end] = request.headers.equal_range("Host"); at != end; ++at) {
    given.hosts.push_back(at->second);
  }
  for (auto [at, end] = request.params.equal_range("token"); at != end; ++at) {
    given.tokens.push_back(at->second);
  }
  const std::optional<std::string> refusal = accessRefusal(given, port, setup.token);
  if (refusal) refuse(response, 403, *refusal);
  return !refusal;
}

void PreviewServer::Routes::page(httplib::Response& response) const {
  const WebAsset* asset = findWebAsset("/");
  std::string body(asset->body);
  // The page names its script and style with the token, as every request must carry it.
  for (std::size_t at = body.find("@TOKEN@"); at != std::string::npos;
       at = body.find("@TOKEN@", at)) {
    body.replace(at, 7, setup.token);
  }
  response.set_header("Content-Security-Policy", kPageSecurity);
  response.set_content(body, asset->contentType);
}

void PreviewServer::Routes::source(httplib::Response& response) const {
  const SourceFile& file = renderer.sourceFile();
  nlohmann::json json;
  json["input"] = setup.input ? nlohmann::json(*setup.input) : nlohmann::json(nullptr);
  json["width"] = file.image.width;
  json["height"] = file.image.height;
  json["pixelAspectRatio"] = file.pixelAspectRatio;
  json["depth"] = depthName(file.image.depth);
  json["outputStem"] = stemOf(setup.input) + "-recurva";
  response.set_content(jsonText(json), "application/json");
}

void PreviewServer::Routes::sourcePicture(const httplib::Request& request,
                                          httplib::Response& response) {
  double scale = 1.0;
  for (const auto& [name, text] : paramsOf(request)) {
    if (name != "scale") return refuse(response, 400, "unknown parameter '" + name + "'");
    scale = readRenderQuery({{name, text}}, effect, optionOf).scale;
  }
  response.set_content(encodePng(renderer.sourceAt(scale)->image), "image/png");
}

void PreviewServer::Routes::render(const httplib::Request& request, httplib::Response& response) {
  const RenderQuery query = readRenderQuery(paramsOf(request), effect, optionOf);
  const std::unique_ptr<RenderGate::Ticket> ticket = gate.admit(query.view);
  if (!ticket) {
    return refuse(
        response, 503,
        "busy: " + std::to_string(kMostRendersAtOnce) + " renders are running, try again");
  }
  const std::optional<Image> picture = renderer.render(query, ticket->abortFlag());
  if (!picture) {
    // Not a fault: the client asked for something newer, which answers instead.
    response.status = 204;
    response.set_header("X-Recurva-Overtaken", "by a newer render of this view");
    return;
  }
  response.set_content(encodePng(*picture), "image/png");
}

void PreviewServer::Routes::save(const httplib::Request& request, httplib::Response& response) {
  QueryRules rules;
  rules.scale = false;
  rules.view = false;
  const RenderQuery query = readRenderQuery(paramsOf(request), effect, optionOf, rules);
  const std::unique_ptr<RenderGate::Ticket> ticket = gate.admit("");
  if (!ticket) {
    return refuse(
        response, 503,
        "busy: " + std::to_string(kMostRendersAtOnce) + " renders are running, try again");
  }
  const std::optional<Image> picture = renderer.render(query, nullptr);

  // A name of its own in the start folder, so nothing that is there is replaced.
  std::lock_guard lock(saveMutex);
  const std::string stem = stemOf(setup.input) + "-recurva";
  std::string name = stem + ".png";
  for (int n = 2; exists(setup.startFolder + "/" + name); ++n) {
    name = stem + "-" + std::to_string(n) + ".png";
  }
  const std::string target = setup.startFolder + "/" + name;
  if (setup.input) refuseToOverwriteInput(*setup.input, target);
  ImageWriter writer(target);
  PendingFile pending(target);
  writer.write(*picture, pending);
  pending.commit();
  response.set_content(jsonText({{"file", name}}), "application/json");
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
    : _server(std::make_unique<httplib::Server>()),
      _routes(std::make_unique<Routes>(renderer, effect, std::move(optionOf), std::move(setup))) {
  _server->set_payload_max_length(kMostBodyBytes);
  _routes->install(*_server, _port);
}

PreviewServer::~PreviewServer() = default;

int PreviewServer::bind(int port) {
  if (port < 0 || port > 65535) {
    throw usageError("--port: " + std::to_string(port) + " is not a port from 0 to 65535");
  }
  errno = 0;
  const bool bound = port == 0 ? (_port = _server->bind_to_any_port("127.0.0.1")) > 0
                               : _server->bind_to_port("127.0.0.1", port) && ((_port = port), true);
  if (!bound) {
    const int error = errno;
    throw failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                  (error == EADDRINUSE ? std::string("the port is in use")
                   : error != 0        ? std::string(std::strerror(error))
                                       : std::string("the system refused")));
  }
  return _port;
}

bool PreviewServer::serve() { return _server->listen_after_bind(); }

bool PreviewServer::listening() const { return _server->is_running(); }

void PreviewServer::stop() { _server->stop(); }

std::string PreviewServer::address() const {
  return "http://127.0.0.1:" + std::to_string(_port) + "/?token=" + _routes->setup.token;
}

}  // namespace recurva::cli::preview
