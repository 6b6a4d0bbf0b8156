// Bad input, one line per case: a one-line message naming the file or the option, a non-zero
// exit, no partial file, an existing output and the input as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <map>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Every file below the folder with its bytes, folders marked by a trailing slash.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory iterator
  // returns the entries in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      // The slash keeps a folder apart from an empty file: if "sub" were replaced by an empty
      // file, the key would change from "sub/" to "sub" and the comparison would fail.
      files[name + "/"] = "";
    } else {
      // Whole contents are kept, so a rewrite of the same length still shows. Times and
      // permissions are not part of the snapshot.
      files[name] = readBytes(entry.path().string());
    }
  }
  return files;
}

// The folder every case starts from: a good input, an existing output, broken inputs.
void makeFolder(const TempFolder& folder) {
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  writeFixture(folder.file("photo.jpg"), 32, 24, 3, OIIO::TypeDesc::UINT8);
  writeBytes(folder.file("out.png"), "an existing output that must survive");
  const std::string good = readBytes(folder.file("in.png"));
  writeBytes(folder.file("truncated.png"), good.substr(0, good.size() / 2));
  writeBytes(folder.file("garbage.exr"), "this is not an OpenEXR file\n");
  writeBytes(folder.file("empty.png"), "");
  writeBytes(folder.file("zero.ppm"), "P6\n0 5\n255\n");  // a zero-width image
  writeBytes(folder.file("f.0002.png"), good);
  // A GIF is an image to read and a video to write: its name may carry a frame pattern.
  writeFixture(folder.file("clip.#.gif"), 32, 24, 3, OIIO::TypeDesc::UINT8);
  fs::create_directory(folder.path() / "sub");
  fs::create_directory(folder.path() / "d1");
  fs::create_hard_link(folder.file("in.png"), folder.file("link.png"));
}

// One row of the table below: a command line that must be refused, run inside the folder that
// makeFolder fills.
struct BadCase {
  const char* what;
  // What follows the program name, command first. Relative paths are meant from the test folder.
  std::vector<std::string> arguments;
  // Searched for as a plain substring, so a row can pin only a name, as "photo.jpg", or the
  // wording too, as "--threads is given more than once".
  const char* named;  // the file or option the message must name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.what; }

class RefusesBadInput : public testing::TestWithParam<BadCase> {};

// Each case builds its own folder, so none depends on what another left. The checks are EXPECT,
// not ASSERT, so that one run reports everything a case breaks.
TEST_P(RefusesBadInput, OneLineNamingItNothingWrittenNothingLost) {
  const BadCase& c = GetParam();
  TempFolder folder;
  makeFolder(folder);
  // Taken after the fixtures are complete and before the run; any later write by the test itself
  // would count as a change.
  const auto before = snapshot(folder.path());
  const CommandResult result = runRecurva(c.arguments, folder.path().string());
  EXPECT_NE(result.exitStatus, 0) << c.what;
  // A status of 128 or more stands for 128 plus a signal number, so a segmentation fault (11)
  // would give 139. Without this check a crash would pass as a refusal.
  EXPECT_LT(result.exitStatus, 128) << c.what << ": ended by a signal";
  EXPECT_EQ(lineCount(result.err), 1) << c.what << ": " << result.err;
  EXPECT_NE(result.err.find(c.named), std::string::npos)
      << c.what << ": the message does not name " << c.named << ": " << result.err;
  // The message belongs on the error stream; a refused command prints nothing on standard output.
  EXPECT_EQ(result.out, "") << c.what;
  // Length of the current run of digits, set back to 0 by any other character. "from 1 to 1000000"
  // peaks at 7 and passes; a value printed with 13 digits or more fails.
  int digitsInARow = 0;
  for (const char ch : result.err) {
    // The cast matters because isdigit is undefined for negative values, which a byte outside
    // ASCII can be where char is signed.
    digitsInARow = std::isdigit(static_cast<unsigned char>(ch)) ? digitsInARow + 1 : 0;
    EXPECT_LE(digitsInARow, 12) << c.what << ": numbers are plain: " << result.err;
    // Stops at the thirteenth digit, so a very long number is reported once and not again for each
    // further digit.
    if (digitsInARow > 12) break;
  }
  // One comparison covers the input, its hard link, the existing out.png and any new file or
  // folder, temporary ones included.
  EXPECT_EQ(snapshot(folder.path()), before)
      << c.what << ": a file was written, changed or left behind";
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusesBadInput,
    testing::Values(
        // A lone file is the input, never an output to replace with the test card.
        BadCase{"forgotten output",
                {"render", "photo.jpg"},
                "no output file after the input 'photo.jpg'"},
        BadCase{"forgotten output, options after the input",
                {"render", "photo.jpg", "--spin", "2"},
                "no output file after the input 'photo.jpg'"},
        BadCase{"forgotten output of a missing input",
                {"render", "missing.png"},
                "no output file after the input 'missing.png'"},
        BadCase{"test card and an input",
                {"render", "--test-card", "in.png", "out.png"},
                "--test-card"},
        BadCase{"missing input", {"render", "missing.png", "out.png"}, "missing.png"},
        BadCase{"input is a folder", {"render", "sub", "out.png"}, "sub"},
        BadCase{"truncated PNG", {"render", "truncated.png", "out.png"}, "truncated.png"},
        BadCase{"garbage EXR", {"render", "garbage.exr", "out.png"}, "garbage.exr"},
        BadCase{"empty file", {"render", "empty.png", "out.png"}, "empty.png"},
        BadCase{"zero-size image", {"render", "zero.ppm", "out.png"}, "zero.ppm"},
        BadCase{"missing output folder",
                {"render", "in.png", "nowhere/out.png"},
                "'nowhere/out.png': the folder 'nowhere' does not exist"},
        // The output is checked before anything is read: its fault is the one told.
        BadCase{"missing output folder and a missing input",
                {"render", "missing.png", "nowhere/out.png"},
                "nowhere/out.png"},
        BadCase{"unknown output format and a broken input",
                {"render", "garbage.exr", "out.xyz"},
                "'out.xyz': no image format is known for the extension '.xyz'"},
        BadCase{"missing folder of a sequence",
                {"render", "in.png", "nowhere/f.####.png", "--frames", "1-3"},
                "nowhere/f.0001.png"},
        // The pattern in a folder's name: the second frame's folder is missing, the first's not.
        BadCase{"missing folder of a later frame",
                {"render", "in.png", "d#/f.png", "--frames", "1-2"},
                "'d2/f.png': the folder 'd2' does not exist"},
        BadCase{
            "output folder is a file", {"render", "in.png", "in.png/out.png"}, "in.png/out.png"},
        BadCase{"output is a folder", {"render", "in.png", "sub"}, "'sub': it is a folder"},
        BadCase{"unknown output format", {"render", "in.png", "out.xyz"}, "out.xyz"},
        BadCase{"output is the input", {"render", "in.png", "in.png"}, "in.png"},
        BadCase{"output is the input spelled another way",
                {"render", "in.png", "./sub/../in.png"},
                "./sub/../in.png"},
        BadCase{"output is a hard link to the input", {"render", "in.png", "link.png"}, "link.png"},
        BadCase{"the video is the input, named with a frame pattern",
                {"render", "clip.#.gif", "clip.#.gif", "--loop", "2"},
                "clip.#.gif"},
        BadCase{"a frame of the sequence is the input",
                {"render", "f.0002.png", "f.####.png", "--frames", "1-3"},
                "f.0002.png"},
        BadCase{"sequence output without a frame pattern",
                {"render", "in.png", "out.png", "--frames", "1-3"},
                "out.png"},
        BadCase{"loop output without a frame pattern",
                {"render", "in.png", "out.png", "--loop", "3"},
                "out.png"},
        BadCase{
            "two frame patterns", {"render", "in.png", "o.##.#.png", "--loop", "2"}, "o.##.#.png"},
        BadCase{"unknown option", {"render", "in.png", "out.png", "--bogus"}, "--bogus"},
        // Unknown options are named wherever they stand, with the nearest known one.
        BadCase{"mistyped option before the files",
                {"render", "--rato", "0.6", "in.png", "out.png"},
                "unknown option --rato; did you mean --ratio?"},
        BadCase{"mistyped option after the files",
                {"render", "in.png", "out.png", "--rotaton=0.5"},
                "unknown option --rotaton; did you mean --rotation?"},
        BadCase{"mistyped option after a flag, which takes no value",
                {"render", "in.png", "out.png", "--quiet", "--spni", "2"},
                "unknown option --spni; did you mean --spin?"},
        BadCase{"one dash for a long option",
                {"render", "-spin", "2", "in.png", "out.png"},
                "unknown option -spin; did you mean --spin?"},
        BadCase{"mistyped option of the command line's own",
                {"render", "in.png", "out.png", "--test-crad"},
                "did you mean --test-card?"},
        BadCase{"mistyped option before the command",
                {"--hepl", "render", "in.png", "out.png"},
                "did you mean --help?"},
        BadCase{"option without its value",
                {"render", "in.png", "out.png", "--spin"},
                "--spin: no value given (it takes N|KEYS)"},
        BadCase{"option followed by another option",
                {"render", "in.png", "out.png", "--depth", "--alpha"},
                "--depth: no value given"},
        BadCase{"option given twice",
                {"render", "in.png", "out.png", "--threads", "2", "--threads", "3"},
                "--threads is given more than once"},
        BadCase{"fraction for a whole number",
                {"render", "in.png", "out.png", "--spin", "1.5"},
                "--spin"},
        BadCase{"one number for a 2D value",
                {"render", "in.png", "out.png", "--center", "10"},
                "--center"},
        BadCase{"two keys at one time",
                {"render", "in.png", "out.png", "--evolution", "1:0,1:1"},
                "--evolution"},
        BadCase{"not a number", {"render", "in.png", "out.png", "--radius", "big"}, "--radius"},
        BadCase{"no such choice",
                {"render", "in.png", "out.png", "--layering", "sideways"},
                "--layering"},
        BadCase{"unknown depth", {"render", "in.png", "out.png", "--depth", "12"}, "--depth"},
        // An empty value (an unset shell variable) is a value left out, never the default.
        BadCase{"empty depth",
                {"render", "in.png", "out.png", "--depth", ""},
                "--depth: the value is empty (it takes 8|16|float)"},
        BadCase{"empty depth after '='",
                {"render", "in.png", "out.png", "--depth="},
                "--depth: the value is empty"},
        BadCase{"empty supersampling",
                {"render", "in.png", "out.png", "--supersample", ""},
                "--supersample: the value is empty"},
        BadCase{"empty codec",
                {"render", "in.png", "v.mp4", "--loop", "2", "--codec", ""},
                "--codec: the value is empty"},
        BadCase{"empty frame range",
                {"render", "in.png", "o.####.png", "--frames", ""},
                "--frames: the value is empty"},
        BadCase{"empty compression",
                {"render", "in.png", "out.png", "--compression", ""},
                "--compression: the value is empty"},
        BadCase{"empty quality",
                {"render", "in.png", "v.mp4", "--loop", "2", "--quality", ""},
                "--quality: the value is empty"},
        BadCase{"empty effect parameter",
                {"render", "in.png", "out.png", "--spin", ""},
                "--spin: the value is empty"},
        BadCase{"empty plug-in", {"render", "in.png", "out.png", "--plugin", ""}, "--plugin"},
        BadCase{"empty frames to join",
                {"join", "f.####.png", "v.mp4", "--frames", ""},
                "--frames: the value is empty"},
        // What the user gave is quoted with its control characters and bad bytes escaped: one
        // line, nothing for the terminal to act on.
        BadCase{"a terminal escape and a line break in a file name",
                {"render", "a\x1b[2J\nb.png", "out.png"},
                "'a\\x1b[2J\\nb.png'"},
        BadCase{"a terminal escape in an unknown option",
                {"render", "in.png", "out.png", "--bo\x1b]0;gus"},
                "unknown option --bo\\x1b]0;gus"},
        BadCase{"bytes that are not UTF-8 and a C1 control in a value",
                {"render", "in.png", "out.png", "--depth", "\xff\xc2\x9b"},
                "--depth: cannot read '\\xff\\xc2\\x9b'"},
        BadCase{"zero scale", {"render", "in.png", "out.png", "--scale", "0"}, "--scale"},
        BadCase{"scale above one", {"render", "in.png", "out.png", "--scale", "2"}, "--scale"},
        BadCase{
            "scale not a number", {"render", "in.png", "out.png", "--scale", "half"}, "--scale"},
        BadCase{"backward frame range",
                {"render", "in.png", "o.####.png", "--frames", "5-1"},
                "--frames"},
        BadCase{"zero threads",
                {"render", "in.png", "out.png", "--threads", "0"},
                "--threads: 0 is not a CPU count from 1 to 4096"},
        BadCase{"zero loop frames",
                {"render", "in.png", "o.#.png", "--loop", "0"},
                "--loop: 0 is not a frame count from 1 to 1000000"},
        BadCase{"negative loop frames",
                {"render", "in.png", "o.#.png", "--loop", "-3"},
                "--loop: -3 is not a frame count"},
        BadCase{"loop frames not a number",
                {"render", "in.png", "o.#.png", "--loop", "many"},
                "--loop: 'many' is not a whole number"},
        BadCase{"loop and evolution together",
                {"render", "in.png", "o.####.png", "--loop", "3", "--evolution", "1"},
                "--evolution"},
        BadCase{"frames beyond the end of the loop",
                {"render", "in.png", "o.####.png", "--loop", "3", "--frames", "1-3"},
                "--loop"},
        BadCase{"frames before the start of the loop",
                {"render", "in.png", "o.####.png", "--loop", "3", "--frames", "-1-1"},
                "--loop"},
        BadCase{"a frame range past a million frames",
                {"render", "in.png", "o.####.png", "--frames", "1-2000000"},
                "--frames"},
        BadCase{"three files", {"render", "in.png", "out.png", "more.png"}, "more.png"},
        BadCase{"no files", {"render"}, "INPUT OUTPUT"},
        BadCase{"test card without an output", {"render", "--test-card"}, "--test-card"},
        BadCase{
            "missing plug-in", {"render", "in.png", "out.png", "--plugin", "nowhere"}, "nowhere"},
        // Not that the effect's options are unknown, which follows from it.
        BadCase{"missing plug-in and an effect option",
                {"render", "in.png", "out.png", "--plugin", "nowhere", "--spin", "2"},
                "--plugin: 'nowhere' does not exist"},
        BadCase{"unknown command", {"draw", "in.png"}, "draw"},
        BadCase{
            "mistyped command", {"rendr", "in.png", "out.png"}, "'rendr'; did you mean render?"}));

TEST(BadInput, PluginPathWithABrokenBundleIsUsedAndNamed) {
  // OFX_PLUGIN_PATH comes before the bundle beside the command: a broken bundle there must be
  // the one that is loaded and named; --plugin comes before both.
  TempFolder folder;
  makeFolder(folder);
  // The OpenFX bundle layout: a platform folder under Contents holds the binary, which has the
  // same name as the bundle.
  const fs::path bundle = folder.path() / "plugins/Recurva.ofx.bundle/Contents/Linux-x86-64";
  fs::create_directories(bundle);
  writeBytes((bundle / "Recurva.ofx").string(), "not a shared object");
  // The search path names the folder that contains the bundle, not the bundle itself.
  const std::string pluginPath = (folder.path() / "plugins").string();

  const CommandResult broken =
      runRecurva({"render", "in.png", "new.png"}, folder.path().string(), pluginPath);
  // Falling back to a working plug-in elsewhere would render and exit with 0, so this also fails
  // if the broken bundle is silently skipped.
  EXPECT_NE(broken.exitStatus, 0);
  EXPECT_EQ(lineCount(broken.err), 1) << broken.err;
  EXPECT_NE(broken.err.find(pluginPath), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(folder.file("new.png")));

  // The broken search path is still passed, so success here shows that --plugin wins over it and
  // not merely that the plug-in works.
  const CommandResult chosen =
      runRecurva({"render", "in.png", "new.png", "--plugin", RECURVA_PLUGIN_BINARY},
                 folder.path().string(), pluginPath);
  EXPECT_EQ(chosen.exitStatus, 0) << chosen.err;
  EXPECT_TRUE(fs::exists(folder.file("new.png")));
}

TEST(BadInput, NotesQuoteNamesWithTheirControlCharactersEscaped) {
  // Notes pass through the same printing as errors: a name that would clear the terminal and
  // break the line is quoted escaped, in one line.
  TempFolder folder;
  makeFolder(folder);
  const std::string output = "o\x1b[2J\n\xff.jpg";
  const CommandResult result = runRecurva({"render", "in.png", output}, folder.path().string());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(fs::exists(folder.file(output)));
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("o\\x1b[2J\\n\\xff.jpg: jpeg holds no alpha"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
}

TEST(BadInput, RelativePluginIsTheFileNamedNotOneOnTheLibraryPath) {
  // "--plugin Recurva.ofx" names the file in the current folder; the loader alone would look for
  // that name on the library path, where another file of the name waits.
  TempFolder folder;
  makeFolder(folder);
  fs::create_symlink(RECURVA_PLUGIN_BINARY, folder.path() / "Recurva.ofx");
  fs::create_directory(folder.path() / "libraries");
  writeBytes(folder.file("libraries/Recurva.ofx"), "another library of the same name");
  const Environment libraryPath = {"LD_LIBRARY_PATH=" + folder.file("libraries")};
  for (const char* plugin : {"Recurva.ofx", "./Recurva.ofx"}) {
    const CommandResult result =
        runRecurva({"render", "in.png", "new.png", "--plugin", plugin, "--max-depth", "1"},
                   folder.path().string(), std::nullopt, libraryPath);
    EXPECT_EQ(result.exitStatus, 0) << plugin << ": " << result.err;
    EXPECT_TRUE(fs::exists(folder.file("new.png"))) << plugin;
    fs::remove(folder.file("new.png"));
  }
}

// Root passes permission checks, so as root recurva runs without that power (as nobody).
TEST(BadInput, UnreadableInputAndUnwritableFolder) {
  TempFolder folder;
  makeFolder(folder);
  const std::vector<std::string> launcher = unprivilegedCommand(RECURVA_EXECUTABLE, folder.path());
  // The same launcher renders when permissions allow it, so the refusals below are theirs.
  const CommandResult allowed =
      runRecurvaThrough(launcher, {"render", "in.png", "allowed.png"}, folder.path().string());
  ASSERT_EQ(allowed.exitStatus, 0) << allowed.err;
  fs::remove(folder.file("allowed.png"));

  fs::permissions(folder.file("in.png"), fs::perms::none);
  const CommandResult unreadable =
      runRecurvaThrough(launcher, {"render", "in.png", "new.png"}, folder.path().string());
  EXPECT_NE(unreadable.exitStatus, 0);
  EXPECT_NE(unreadable.err.find("in.png"), std::string::npos) << unreadable.err;
  fs::permissions(folder.file("in.png"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(folder.path() / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  const CommandResult unwritable =
      runRecurvaThrough(launcher, {"render", "in.png", "sub/new.png"}, folder.path().string());
  EXPECT_NE(unwritable.exitStatus, 0);
  EXPECT_NE(unwritable.err.find("'sub/new.png': no permission to add files to the folder 'sub'"),
            std::string::npos)
      << unwritable.err;
  // The folder is checked before the input is read: its fault is the one told.
  const CommandResult unwritableFirst =
      runRecurvaThrough(launcher, {"render", "garbage.exr", "sub/new.png"}, folder.path().string());
  EXPECT_NE(unwritableFirst.exitStatus, 0);
  EXPECT_NE(unwritableFirst.err.find("'sub/new.png': no permission"), std::string::npos)
      << unwritableFirst.err;
  fs::permissions(folder.path() / "sub", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(folder.path() / "sub"));
}

// Interrupted in the middle of a sequence, recurva leaves the frames it finished, each whole, and
// nothing of the frame it was writing.
TEST(BadInput, InterruptedSequenceLeavesNoPartialFile) {
  TempFolder folder;
  // A folder of its own, so that the loop at the end meets only what the run wrote.
  const fs::path frames = folder.path() / "frames";
  fs::create_directory(frames);
  // The test card needs no input file, and 100000 frames keep the run busy long enough for the
  // signal to arrive in the middle of the sequence.
  RunningRecurva running(
      {"render", "--test-card", "f.####.png", "--loop", "100000", "--max-depth", "6"},
      frames.string());
  // Wait for the first finished frame (or for recurva to stop on its own, which fails below).
  for (int polls = 0; polls < 6000 && !fs::exists(frames / "f.0000.png"); ++polls) {
    // 10 ms a poll, so 6000 polls wait about a minute at most. Loop frames count from 0, which
    // makes f.0000.png the first to appear.
    usleep(10000);
  }
  // Stops here when nothing was rendered; otherwise the loop below would find an empty folder and
  // pass without checking a frame.
  ASSERT_TRUE(fs::exists(frames / "f.0000.png")) << "no frame was finished";
  running.sendSignal(SIGTERM);
  const CommandResult result = running.wait();
  // SIGTERM is 15, so 143 is expected. A run that ended by itself before the signal would give
  // another status.
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.err;
  // How many frames are finished depends on the machine's speed, so each file found is checked and
  // no count is expected.
  for (const auto& entry : fs::directory_iterator(frames)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    const FilePixels frame = readFile(entry.path().string());
    // No --scale is given, so each frame must have the test card's full 1280 x 720 size.
    EXPECT_EQ(frame.width, 1280) << name;
    EXPECT_EQ(frame.height, 720) << name;
  }
}

// Interrupted while an OpenEXR still is written strip by strip as it renders, recurva leaves
// the file that was there as it was, and no temporary file.
TEST(BadInput, InterruptedExrStillKeepsTheFileThatWasThere) {
  TempFolder folder;
  writeBytes(folder.file("still.exr"), "the picture before");
  // Float renders stack every level that reaches the source: two hundred of them take seconds.
  RunningRecurva running({"render", "--test-card", "still.exr", "--depth", "float", "--min-depth",
                          "-100", "--max-depth", "100", "--threads", "2"},
                         folder.path().string());
  // The temporary file is made as the first strip is being rendered.
  for (int polls = 0; polls < 6000 && hiddenNames(folder.path()).empty(); ++polls) usleep(1000);
  ASSERT_FALSE(hiddenNames(folder.path()).empty()) << "no file was begun";
  usleep(200000);  // into the strips
  running.sendSignal(SIGTERM);
  const CommandResult result = running.wait();
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.err;
  EXPECT_EQ(readBytes(folder.file("still.exr")), "the picture before");
  EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace cli_test
