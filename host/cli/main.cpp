// recurva: renders the Recurva effect from the command line through the project's own host.
//
//   recurva render INPUT OUTPUT [options]     one picture, a --frames sequence or a --loop
//   recurva render --test-card OUTPUT [...]   the same from the built-in test card
//   recurva info [--json]                     what the plug-in tells a host about itself
//   recurva preview [INPUT] [--port N]        a live page in the browser
//   recurva join FRAMES OUTPUT [--frames A-B] numbered image files into a video (no plug-in)
//
// The render options that set the effect's parameters are made from the plug-in's own
// description, so the plug-in is loaded before the command line is parsed.
#include <OpenImageIO/imageio.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "base/cli_error.h"
#include "base/printable_text.h"
#include "commands/info.h"
#include "commands/join_command.h"
#include "commands/render_command.h"
#include "commands/version_text.h"
#include "options/effect_options.h"
#include "options/help_formatter.h"
#include "options/option_check.h"
#include "plugin/effect_loader.h"
#include "plugin/plugin_location.h"
#include "preview/preview_command.h"

namespace recurva::cli {

namespace {

const char* const kKeyframeHelp =
    "Any effect parameter takes keyframes instead of a value: TIME:VALUE pairs separated by ',' "
    "(--evolution 1:0,48:1), for 2D parameters TIME:X,Y pairs separated by ';' (--center "
    "'1:100,200;48:300,200'). The host animates them: numbers linear between keys, whole numbers "
    "and choices stepping at each key, the first and last values held beyond.\n"
    "Points and lengths are canonical pixels: pixels of the full-size source (times its pixel "
    "aspect ratio across), points measured from the bottom-left corner. A positive spin turns "
    "counter-clockwise on screen. A still renders at time 0, --frames A-B at times A to B, "
    "--loop N at times 0 to N-1 with evolution i/N.\n"
    "Channels and colour: the effect sees straight (unpremultiplied) colour: the colour of "
    "OpenEXR files, and of TIFF and TGA files that store it premultiplied, is divided by the "
    "alpha when read, and an OpenEXR output is premultiplied again; a file without alpha is "
    "given an opaque one and written without it again when the rendered alpha is opaque "
    "everywhere. A linear input written into PNG, JPEG or 8/16-bit TIFF is converted to sRGB; "
    "--keep-values keeps the values as they are stored, in and out. Every output is tagged with "
    "its colour space.";

// What must be known before the options can be made: the plug-in to load and the thread count
// of its host. CLI11 parses both again later and reports any fault in them.
struct EarlyOptions {
  // Empty when --plugin was not given; locatePlugin receives it as it is.
  std::optional<std::string> plugin;
  // 0 means that no usable count was given.
  unsigned threads = 0;
  std::string command;
};

// A first, forgiving pass over the raw arguments. It reports nothing: whatever it cannot use is
// left at its default, and the real parse deals with it later.
EarlyOptions readEarlyOptions(int argc, char** argv) {
  EarlyOptions early;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Words after "--" are positional, so a file there that happens to be named like an option is
    // not taken for one.
    if (argument == "--") break;
    // Accepts both spellings: "--plugin PATH" takes the next argument, and "--plugin=PATH" the
    // text after the 9 characters of "--plugin=". A name that ends the command line yields
    // nothing.
    const auto valueOf = [&](const std::string& name) -> std::optional<std::string> {
      if (argument == name && i + 1 < argc) return std::string(argv[i + 1]);
      if (argument.rfind(name + "=", 0) == 0) return argument.substr(name.size() + 1);
      return std::nullopt;
    };
    if (const auto plugin = valueOf("--plugin")) early.plugin = plugin;
    if (const auto threads = valueOf("--threads")) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(threads->c_str(), &end, 10);
      // The test of `end` refuses "8x", and value > 0 refuses an empty text. "-1" wraps round to a
      // huge number and fails the upper bound. The limit of 4096 matches the check on render's
      // --threads, so change both together.
      if (*end == '\0' && value > 0 && value <= 4096) early.threads = static_cast<unsigned>(value);
    }
    // The first command word wins, so a later file called "info" does not change the command.
    if (early.command.empty() && (argument == "render" || argument == "info" ||
                                  argument == "preview" || argument == "join")) {
      early.command = argument;
    }
  }
  return early;
}

int run(int argc, char** argv) {
  const EarlyOptions early = readEarlyOptions(argc, argv);
  if (early.command.empty() && argc > 1 && argv[1][0] != '-') {
    const std::optional<std::string> nearest =
        nearestName(argv[1], {"render", "info", "preview", "join"});
    throw usageError(std::string("unknown command '") + argv[1] + "'" +
                     (nearest ? "; did you mean " + *nearest + "?" : "") +
                     " (the commands are render, info, preview and join)");
  }
  if (early.command == "preview") holdStopSignals();

  CLI::App app("Renders the Recurva effect, a recursive picture-in-picture spiral.", "recurva");
  app.formatter(std::make_shared<HelpFormatter>());
  app.require_subcommand(1);
  std::string pluginPath;
  const std::string pluginHelp =
      "The plug-in to load: a .ofx.bundle folder, its binary, or a folder to search (default: "
      "OFX_PLUGIN_PATH's folders, then the bundle installed beside this command)";

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand(
      "render", "Render INPUT (or, with --test-card, the built-in test card) into OUTPUT");
  // Any number of files, counted by the render itself, which can say what is missing.
  renderCommand
      ->add_option("files", render.files,
                   "INPUT: the picture to read (PNG, JPEG, TIFF, OpenEXR, ...); OUTPUT: the file "
                   "to write, its format named by its extension (.mp4 .mov .webm .gif .mkv: "
                   "one video, through ffmpeg)")
      ->type_name("INPUT OUTPUT");
  renderCommand->add_flag("--test-card", render.testCard,
                          "Render the built-in test card instead of an INPUT: give OUTPUT alone");
  renderCommand
      ->add_option("--depth", render.depth,
                   "The depth handed to the plug-in: 8, 16 or float (default: the "
                   "input's own; 8 for the test card)")
      ->type_name("8|16|float");
  renderCommand->add_flag("--alpha", render.alpha, "Render a one-channel alpha image");
  renderCommand
      ->add_option("--scale", render.scale,
                   "Render scale, above 0 and at most 1 (default 1): the output is that much "
                   "smaller, for quick previews")
      ->type_name("FACTOR")
      ->check(numberCheck("a render scale above 0 and at most 1"));
  renderCommand
      ->add_option("--threads", render.threads,
                   "1 to 4096: the CPUs the command keeps busy, rendering and writing together; "
                   "the host reports that many to the plug-in (default: the CPUs this process "
                   "may run on)")
      ->type_name("N")
      ->check(wholeNumberFrom(1, 4096, "a CPU count"));
  renderCommand
      ->add_option("--frames", render.frames,
                   "Render the frames A-B into OUTPUT, which names them with a pattern: "
                   "out.####.png or out.%04d.png")
      ->type_name("A-B");
  renderCommand
      ->add_option("--loop", render.loop,
                   "Render N frames with evolution going from 0 to 1, a seamless loop (OUTPUT "
                   "with a frame pattern, or a video); with --frames A-B only those of its "
                   "frames")
      ->type_name("N")
      ->check(wholeNumberFrom(1, kMostFrames, "a frame count"));
  renderCommand
      ->add_option("--supersample", render.supersample,
                   "Anti-aliasing: each pixel the mean of N x N samples spread evenly over it, N "
                   "from 1 (default) to 16; costs N x N renders per frame")
      ->type_name("N");
  renderCommand->add_flag("--skip-existing", render.skipExisting,
                          "Render only the frames whose file is missing or does not read as a "
                          "whole image (to resume a sequence)");
  renderCommand->add_flag("--force", render.force,
                          "Replace outputs that are write-protected (without it they are refused, "
                          "as cp refuses them)");
  renderCommand->add_flag("--check", render.check,
                          "Check the options and files as the render would, then stop: nothing is "
                          "rendered or written (the farm scripts check a task's arguments so)");
  renderCommand->add_flag("--keep-values", render.keepValues,
                          "Values as they are stored: no conversion of a linear input to sRGB "
                          "for a display format, and no alpha divided out of premultiplied "
                          "(OpenEXR) colour when read or multiplied in when written");
  renderCommand
      ->add_option("--compression", render.compression,
                   "Image files: fast (the default: quick to write, a little larger) or best "
                   "(the smallest files, slower)")
      ->type_name("fast|best");
  renderCommand
      ->add_option("--fps", render.fps,
                   "Video outputs (.mp4 .mov .webm .gif .mkv): frames per second, 0.01 to 1000 "
                   "(default 24)")
      ->type_name("FPS")
      ->each([&](const std::string&) { render.fpsGiven = true; });
  renderCommand
      ->add_option("--quality", render.quality,
                   "Video outputs: the encoder's CRF, lower is better (default 18 for .mp4/.mov, "
                   "31 for .webm; .gif and the lossless .mkv have none)")
      ->type_name("CRF");
  renderCommand
      ->add_option("--codec", render.codec,
                   "Video outputs: the ffmpeg encoder to use instead of the default (libx264, "
                   "libvpx-vp9, ffv1), e.g. libx265")
      ->type_name("NAME");
  renderCommand
      ->add_option("--max-memory", render.maxMemory,
                   "The memory the render may take, e.g. 4G or 512M (K, M, G, T: powers of "
                   "1024); a source that would need more is refused before it is read "
                   "(default: half of the machine's memory, or of its control group's limit)")
      ->type_name("SIZE");
  renderCommand->add_flag("--quiet", render.quiet,
                          "Print nothing but errors (no progress line, no notes)");
  renderCommand->add_option("--plugin", pluginPath, pluginHelp)->type_name("PATH");
  renderCommand->footer(kKeyframeHelp);

  bool json = false;
  CLI::App* infoCommand =
      app.add_subcommand("info", "Print what the plug-in tells a host: clips and parameters");
  infoCommand->add_flag("--json", json, "Print it as JSON");
  infoCommand->add_option("--plugin", pluginPath, pluginHelp)->type_name("PATH");

  PreviewOptions preview;
  CLI::App* previewCommand = addPreviewCommand(app, preview);
  previewCommand->add_option("--plugin", pluginPath, pluginHelp)->type_name("PATH");

  JoinOptions join;
  CLI::App* joinCommand = addJoinCommand(app, join);

  // --version tells what the command would work with, whether or not the plug-in loads.
  std::unique_ptr<LoadedEffect> effect;
  std::optional<CliError> loadError;
  app.set_version_flag(
      "-V,--version",
      [&]() {
        VersionFacts facts;
        facts.recurva = RECURVA_VERSION;
        const int oiio = OIIO::openimageio_version();  // 20407 for 2.4.7
        facts.openImageIo = std::to_string(oiio / 10000) + "." + std::to_string(oiio / 100 % 100) +
                            "." + std::to_string(oiio % 100);
        facts.ffmpeg = ffmpegVersion();
        try {
          const PluginLocation location =
              locatePlugin(early.plugin, std::getenv("OFX_PLUGIN_PATH"), executableFolder());
          facts.pluginPath = location.bundle.empty() ? location.binary : location.bundle;
          facts.pluginHow = location.how;
        } catch (const CliError& error) {
          facts.pluginProblem = error.what();
        }
        if (effect) {
          const EffectDescription& described = effect->description;
          facts.plugin = described.label + " " + std::to_string(described.versionMajor) + "." +
                         std::to_string(described.versionMinor) + " (" + described.identifier + ")";
        } else if (loadError && !facts.pluginPath.empty()) {
          facts.pluginProblem = loadError->what();
        }
        std::string text = versionText(facts);
        text.pop_back();  // CLI11 ends it with a newline of its own
        return text;
      },
      "Print the version, the plug-in bundle it would load and where from, and the versions of "
      "OpenImageIO and ffmpeg");

  // The plug-in first: its parameters become options. Joining frames needs none.
  try {
    // Describing takes any effect (info, and --version or --help before a command); rendering
    // and the preview take a filter.
    const EffectUse use = early.command == "info" || early.command.empty() ? EffectUse::kDescribe
                                                                           : EffectUse::kRender;
    // A render with the whole machine may render two frames at once (see runRender); with a
    // budget of fewer CPUs one render holds all of them, and the second set of threads would
    // only wait. A budget of more threads than CPUs keeps one set: they are many already.
    const bool wholeMachine = early.threads == 0 || early.threads == host::availableCPUs();
    const unsigned concurrentRenders = early.command == "render" && wholeMachine ? 2 : 1;
    if (early.command != "join")
      effect =
          loadEffect(locatePlugin(early.plugin, std::getenv("OFX_PLUGIN_PATH"), executableFolder()),
                     early.threads, use, concurrentRenders);
  } catch (const CliError& error) {
    loadError = error;
  }
  std::unique_ptr<EffectOptions> effectOptions;
  if (effect) effectOptions = std::make_unique<EffectOptions>(effect->description, renderCommand);

  try {
    // Without the plug-in its options are unknown; the load error says more than they would.
    // Joining frames has no plug-in options.
    if (effect || early.command == "join") {
      checkOptionsKnown(app, std::vector<std::string>(argv + 1, argv + argc));
    }
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::CallForHelp& help) {
    const int status = app.exit(help);
    if (loadError) {
      std::fputs(messageLine(std::string(loadError->what()) +
                             " (so the effect's own options are missing above)")
                     .c_str(),
                 stderr);
      return loadError->exitStatus();
    }
    return status;
  } catch (const CLI::ParseError& error) {
    // The effect's options are unknown without it: that they are is no news.
    if (loadError) throw *loadError;
    const std::string command = early.command.empty() ? "" : " " + early.command;
    throw usageError(std::string(error.what()) + " (see recurva" + command + " --help)");
  }
  if (loadError) throw *loadError;
  if (joinCommand->parsed()) return runJoin(join);

  const OptionOf optionOf = [&](const std::string& name) { return effectOptions->optionOf(name); };
  if (infoCommand->parsed()) {
    const std::string text =
        json ? infoJson(effect->description, optionOf) : infoText(effect->description, optionOf);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (previewCommand->parsed()) return runPreview(preview, *effect, optionOf);
  return runRender(render, effectOptions->given(), *effect);
}

}  // namespace

}  // namespace recurva::cli

int main(int argc, char** argv) {
  try {
    return recurva::cli::run(argc, argv);
  } catch (const recurva::cli::CliError& error) {
    std::fputs(recurva::cli::messageLine(error.what()).c_str(), stderr);
    return error.exitStatus();
  } catch (const std::bad_alloc&) {
    std::fputs("recurva: out of memory\n", stderr);  // nothing to allocate
  } catch (const std::exception& error) {
    std::fputs(recurva::cli::messageLine(error.what()).c_str(), stderr);
  }
  return 1;
}
