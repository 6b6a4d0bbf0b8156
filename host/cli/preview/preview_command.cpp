#include "preview_command.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "access_token.h"
#include "base/cli_error.h"
#include "base/memory_budget.h"
#include "base/printable_text.h"
#include "browser_opener.h"
#include "options/option_check.h"
#include "preview_renderer.h"
#include "preview_server.h"
#include "recurva/host/settings.h"
#include "rendering/render_setup.h"

namespace recurva::cli {

namespace {

std::string currentFolder() {
  // The buffer doubles while getcwd answers ERANGE (4096, then 8192, and so on), so a long path is
  // not cut; other errors, such as a folder that was removed, end in a CliError.
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      throw failure(std::string("cannot tell the current folder: ") + std::strerror(errno));
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The one set that is both blocked and waited for. sigwait needs its signals blocked, so the two
// uses must not drift apart.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Runs `read` while another thread waits for SIGINT and SIGTERM. Reading a source may take
// long (or never end, on a device), and nothing is served or written yet, so a stop then ends
// the process at once by its signal, as an interrupted render ends.
template <class Read>
auto readStoppably(Read read) {
  std::atomic<bool> done{false};
  std::thread waiter([&done] {
    const sigset_t signals = stopSignals();
    const timespec tick{0, 50 * 1000 * 1000};
    while (!done) {
      const int signalNumber = sigtimedwait(&signals, nullptr, &tick);
      if (signalNumber > 0) {
        std::signal(signalNumber, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signalNumber);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signalNumber);
      }
    }
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& waiter;
    ~Join() {
      done = true;
      waiter.join();
    }
  } join{done, waiter};
  return read();
}

}  // namespace

CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& options) {
  CLI::App* command = app.add_subcommand(
      "preview", "Show INPUT, or the built-in test card, with the effect live in a web browser");
  command
      ->add_option("input", options.files,
                   "The picture to read (PNG, JPEG, TIFF, OpenEXR, ...); \"render full size\" "
                   "writes its files into the folder the preview was started in")
      ->type_name("[INPUT]")
      ->expected(0, 1);
  command
      ->add_option("--port", options.port,
                   "0 to 65535: the port on 127.0.0.1 (default: a free one); one another program "
                   "holds, another preview included, is refused")
      ->type_name("PORT")
      ->check(wholeNumberFrom(0, 65535, "a port"));
  command->add_flag("--open", options.open, "Open the page in the desktop's browser (xdg-open)");
  command
      ->add_option("--threads", options.threads,
                   "1 to 4096: the CPU count the host reports to the plug-in (default: the CPUs "
                   "this process may run on)")
      ->type_name("N")
      ->check(wholeNumberFrom(1, 4096, "a CPU count"));
  command
      ->add_option("--max-memory", options.maxMemory,
                   "The memory the preview may take, e.g. 4G or 512M (K, M, G, T: powers of "
                   "1024): a source whose full-size render would need more is refused before it "
                   "is read, and renders at once share it (default: half of the machine's "
                   "memory, or of its control group's limit)")
      ->type_name("SIZE");
  command->footer(
      "It prints the page's address, http://127.0.0.1:PORT/?token=TOKEN, and serves until\n"
      "Ctrl-C or SIGTERM. The page's controls are the render options; its command line runs\n"
      "`recurva render` with the values shown.");
  return command;
}

void holdStopSignals() {
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int runPreview(const PreviewOptions& options, LoadedEffect& effect, const OptionOf& optionOf) {
  std::optional<std::string> input;
  if (!options.files.empty()) input = options.files.front();
  // Every thread started from here on inherits the mask; the host's pool has it from main.
  holdStopSignals();

  // The page renders at full size too ("render full size"): the source must allow one frame.
  RenderShape fullSize;
  fullSize.cpus = options.threads > 0 ? options.threads : host::availableCPUs();
  const MemoryBudget budget = memoryBudget(options.maxMemory);
  const HeaderCheck check = renderMemoryCheck(fullSize, budget, "preview");
  SourceFile file = readStoppably([&] {
    return readSourceFile(
        input, std::nullopt, effect.description,
        [](const auto& line) { std::fputs(messageLine(line).c_str(), stderr); }, check);
  });
  preview::PreviewRenderer renderer(effect, std::move(file));

  preview::ServerSetup setup;
  setup.token = preview::newAccessToken();
  setup.effectJson = infoJson(effect.description, optionOf);
  setup.input = input;
  setup.startFolder = currentFolder();
  setup.memory = budget;
  preview::PreviewServer server(renderer, effect.description, optionOf, setup);
  server.bind(options.port);

  // The server serves on a thread of its own; this one waits for the signal to stop it. The
  // address is printed once the server is listening (a stop asked for before that would be
  // missed), and a server that fails sends the signal itself, so the wait always ends.
  std::atomic<bool> stopping{false};
  std::atomic<bool> ended{false};
  bool failed = false;
  std::thread serving([&] {
    failed = !server.serve() && !stopping;
    ended = true;
    if (failed) kill(getpid(), SIGTERM);
  });
  while (!server.listening() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  if (!ended) {
    std::printf("%s\n", server.address().c_str());
    std::fflush(stdout);
    if (options.open && !preview::openInBrowser(server.address())) {
      std::fprintf(stderr,
                   "recurva: no xdg-open to start a browser with; open the address above\n");
    }
  }
  const sigset_t signals = stopSignals();
  int signalNumber = 0;
  sigwait(&signals, &signalNumber);
  stopping = true;
  server.stop();
  serving.join();
  if (failed) throw failure("the preview's server stopped on an error");
  return 0;
}

}  // namespace recurva::cli
