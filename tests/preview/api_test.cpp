// The preview's HTTP API against `recurva render`: the same values give the same pixels, and
// every request the server refuses gets a clear one-line reason while it goes on serving.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "preview_attacks.h"
#include "preview_session.h"

namespace preview_test {
namespace {

using cli_test::FilePixels;
using cli_test::TempFolder;

// Most tests here take a picture two ways and compare the results: the body of an API answer
// through decodePng, and a file written by a separate `recurva render` run through readFile. Both
// end as FilePixels and meet in expectSamePixels. The table in sameRenders ties a query to the
// command-line options that must match it, and a second test uses its keys to check coverage. The
// PreviewApi tests share one server and one start folder, so none of them may leave a file there;
// tests that save, need a slow render or another bit depth start a session of their own.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

void expectSamePixels(const FilePixels& expected, const FilePixels& actual,
                      const std::string& what) {
  // pixelDifference describes the first mismatch as text and gives an empty string for equal
  // pictures, so a failure prints that text. EXPECT lets a caller's loop go on to its next case.
  EXPECT_EQ(pixelDifference(expected, actual), "") << what;
}

// A reason is one line: some text and one newline at its end, no other control character. The
// reasons here are English and quote the request's bytes escaped, so all of them are ASCII.
void expectOneLineReason(const std::string& body, const std::string& what) {
  // This ASSERT leaves only the helper, not the calling test. It also keeps size() - 1 and the
  // loop bound below meaningful, since both assume at least one byte.
  ASSERT_FALSE(body.empty()) << what;
  // find gives the first newline, so equality with the last index proves two things at once: there
  // is one, and it ends the body. For "busy\n" both sides are 4; with no newline find gives npos
  // and the check fails.
  EXPECT_EQ(body.find('\n'), body.size() - 1) << what << ": " << body;
  EXPECT_GT(body.size(), 8u) << what << ": " << body;
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    // Through unsigned char, a byte such as 0xC3 is reported as 195 rather than as a negative
    // number on platforms where char is signed.
    const unsigned char c = static_cast<unsigned char>(body[i]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << what << ": byte " << int(c) << " at " << i;
  }
}

// One render through the API and its `recurva render` twin.
struct SameRender {
  const char* what;
  // The keys must be spelled as the command's options without their leading dashes, because the
  // coverage test compares them with the described option names.
  Params query;
  // A query's time has no option of the same name here: time 4 becomes `--frames 4`, while a loop
  // writes all its frames and the test picks one of the files.
  std::vector<std::string> renderOptions;
  std::string output = "out.png";  // the file of the frame the query shows
};

const std::vector<SameRender>& sameRenders() {
  static const std::vector<SameRender> cases = {
      {"defaults", {}, {}},
      {"layering", {{"layering", "on-back"}}, {"--layering", "on-back"}},
      {"choice by its shortest name", {{"layering", "back"}}, {"--layering", "back"}},
      {"spin", {{"spin", "-2"}}, {"--spin", "-2"}},
      {"radius", {{"radius", "123.5"}}, {"--radius", "123.5"}},
      {"ratio", {{"ratio", "0.37"}}, {"--ratio", "0.37"}},
      {"center", {{"center", "30.5,20"}}, {"--center", "30.5,20"}},
      {"position", {{"position", "10,50.25"}}, {"--position", "10,50.25"}},
      {"zoom", {{"zoom", "0.4"}}, {"--zoom", "0.4"}},
      {"rotation", {{"rotation", "-0.3"}}, {"--rotation", "-0.3"}},
      {"evolution", {{"evolution", "0.6"}}, {"--evolution", "0.6"}},
      {"depths",
       {{"min-depth", "-4"}, {"max-depth", "3"}},
       {"--min-depth", "-4", "--max-depth", "3"}},
      // Both ends of the int range the integer parameters declare.
      {"integers at the bottom of their range",
       {{"spin", "-2147483648"}, {"min-depth", "-2147483648"}, {"max-depth", "-2147483648"}},
       {"--spin", "-2147483648", "--min-depth", "-2147483648", "--max-depth", "-2147483648"}},
      {"integers at the top of their range",
       {{"spin", "2147483647"}, {"min-depth", "2147483647"}, {"max-depth", "2147483647"}},
       {"--spin", "2147483647", "--min-depth", "2147483647", "--max-depth", "2147483647"}},
      {"scale", {{"scale", "0.5"}, {"spin", "2"}}, {"--scale", "0.5", "--spin", "2"}},
      {"keyframes at a time",
       {{"zoom", "0:0,10:1"}, {"center", "0:20,20;10:70,40"}, {"time", "4"}},
       {"--zoom", "0:0,10:1", "--center", "0:20,20;10:70,40", "--frames", "4"}},
      {"a frame of a loop", {{"loop", "8"}, {"time", "3"}}, {"--loop", "8"}, "out.####.png"},
      {"supersample", {{"supersample", "2"}}, {"--supersample", "2"}},
      {"supersample at a scale, the output point keyframed",
       {{"supersample", "3"}, {"scale", "0.5"}, {"position", "0:20,20;10:70,40"}, {"time", "4"}},
       {"--supersample", "3", "--scale", "0.5", "--position", "0:20,20;10:70,40", "--frames", "4"}},
      {"supersample in a frame of a loop",
       {{"supersample", "2"}, {"loop", "8"}, {"time", "3"}},
       {"--supersample", "2", "--loop", "8"},
       "out.####.png"},
      {"supersample of one", {{"supersample", "1"}, {"spin", "2"}}, {"--spin", "2"}},
  };
  return cases;
}

class PreviewApi : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one. The picture is written
  // first, because the session is given its bare name and the folder to find it in.
  static void SetUpTestSuite() {
    folder = new TempFolder;
    cli_test::writeFixture(folder->file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
    session = new PreviewSession({"in.png"}, folder->path().string());
  }
  static void TearDownTestSuite() {
    // The session goes before the folder it works in.
    delete session;
    delete folder;
  }

  // Static because SetUpTestSuite and TearDownTestSuite run without a test object; the tests reach
  // the same server through these pointers.
  static TempFolder* folder;
  static PreviewSession* session;
};

TempFolder* PreviewApi::folder = nullptr;
PreviewSession* PreviewApi::session = nullptr;

TEST_F(PreviewApi, RendersEqualTheRenderCommandWithTheSameValues) {
  for (const SameRender& c : sameRenders()) {
    SCOPED_TRACE(c.what);
    const httplib::Result response = session->get("/api/render", c.query);
    // A Result is false when no HTTP answer came at all, and reading through it would then be
    // invalid, so this check has to precede every use of response.
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200) << response->body;
    EXPECT_EQ(response->get_header_value("Content-Type"), "image/png");

    // A new folder for each row, so a picture left by an earlier row can never stand in for one
    // the command failed to write.
    TempFolder outputs;
    std::vector<std::string> arguments = {"render", folder->file("in.png"), outputs.file(c.output),
                                          "--quiet"};
    arguments.insert(arguments.end(), c.renderOptions.begin(), c.renderOptions.end());
    const cli_test::CommandResult rendered = cli_test::runRecurva(arguments, outputs.path());
    ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
    std::string frame = c.output;
    // A loop's output name is a pattern, with #### replaced by the frame number in four digits.
    // Both loop rows ask for time 3, hence 0003; a loop row with another time would need this name
    // to follow it.
    if (frame.find('#') != std::string::npos) frame = "out.0003.png";
    expectSamePixels(cli_test::readFile(outputs.file(frame)), decodePng(response->body), c.what);
  }
}

// A region renders those pixels of the whole picture and no others: the same samples as the
// whole render's, also supersampled, at a scale and at a frame of keyframes.
TEST_F(PreviewApi, ARegionIsThatPartOfTheWholePicture) {
  struct Case {
    const char* what;
    Params query;
    int x, y, width, height;
  };
  const std::vector<Case> cases = {
      {"a corner at the top-left", {}, 0, 0, 10, 7},
      // Off the diagonal and not square: a region read from the bottom, or with x and y
      // swapped, shows other pixels.
      {"inside, nearer the bottom", {{"spin", "2"}}, 13, 40, 31, 17},
      {"the bottom-right corner", {{"ratio", "0.4"}}, 80, 50, 16, 14},
      {"the whole picture", {}, 0, 0, kWidth, kHeight},
      {"at a scale", {{"scale", "0.5"}, {"spin", "2"}}, 5, 20, 30, 9},
      {"supersampled", {{"supersample", "3"}, {"ratio", "0.5"}}, 21, 3, 40, 25},
      {"keyframes at a time", {{"zoom", "0:0,10:1"}, {"time", "4"}}, 7, 30, 50, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const httplib::Result whole = session->get("/api/render", c.query);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200) << whole->body;
    Params query = c.query;
    query.push_back({"region", std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                                   std::to_string(c.width) + "," + std::to_string(c.height)});
    const httplib::Result part = session->get("/api/render", query);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->status, 200) << part->body;
    expectSamePixels(partOf(decodePng(whole->body), c.x, c.y, c.width, c.height),
                     decodePng(part->body), c.what);
  }
  // The source likewise.
  const httplib::Result source = session->get("/api/source.png", {{"region", "13,40,31,17"}});
  ASSERT_TRUE(source);
  ASSERT_EQ(source->status, 200) << source->body;
  expectSamePixels(partOf(cli_test::readFile(folder->file("in.png")), 13, 40, 31, 17),
                   decodePng(source->body), "the source's region");
}

// What `recurva render` notes of values that draw nothing comes with the picture, for the page
// to show; values that draw something have none.
TEST_F(PreviewApi, NotesOfValuesThatDrawNothingComeWithThePicture) {
  struct Case {
    const char* what;
    Params query;
    std::string note;  // a part of the one note; empty: no note
  };
  const std::vector<Case> cases = {
      {"ratio 1", {{"ratio", "1"}}, "--ratio is 1: "},
      {"ratio 0", {{"ratio", "0"}}, "--ratio is 0: "},
      {"radius 0", {{"radius", "0"}}, "--radius is 0: "},
      {"min depth above max depth",
       {{"min-depth", "3"}, {"max-depth", "2"}},
       "--min-depth is 3: above --max-depth 2"},
      {"keyframes empty at the frame shown",
       {{"ratio", "0:0.5,10:1"}, {"time", "10"}},
       "--ratio is 1: "},
      {"keyframes not empty at the frame shown", {{"ratio", "0:0.5,10:1"}, {"time", "2"}}, ""},
      {"defaults", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const httplib::Result response = session->get("/api/render", c.query);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200) << response->body;
    const std::string header = response->get_header_value("X-Recurva-Notes");
    if (c.note.empty()) {
      EXPECT_EQ(header, "");
      continue;
    }
    const nlohmann::json notes = nlohmann::json::parse(header);
    ASSERT_EQ(notes.size(), 1u) << header;
    EXPECT_NE(notes[0].get<std::string>().find(c.note), std::string::npos) << header;
  }
}

// A refused value names its parameter, for the page to mark its control; a refusal of no one
// value names none.
TEST_F(PreviewApi, ARefusedValueNamesItsParameter) {
  const std::vector<std::pair<std::string, Params>> cases = {
      {"ratio", {{"ratio", "abc"}}},
      {"min-depth", {{"spin", "2"}, {"min-depth", "1.5"}}},
      {"center", {{"center", "3"}}},
      {"scale", {{"scale", "2"}}},
      {"time", {{"loop", "4"}, {"time", "4"}}},
      {"supersample", {{"supersample", "0"}}},
      {"region", {{"region", "0,0,0,5"}}},
      {"region", {{"region", "90,0,7,5"}}},
      {"region", {{"region", "0,60,5,5"}, {"scale", "1"}}},
      {"", {{"swirl", "2"}}},
  };
  for (const auto& [param, query] : cases) {
    SCOPED_TRACE(query.front().first + "=" + query.front().second);
    const httplib::Result response = session->get("/api/render", query);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400) << response->body;
    EXPECT_EQ(response->get_header_value("X-Recurva-Refused"), param);
  }
}

// Every parameter the plug-in describes is in the table above, so a new one cannot go untested.
TEST_F(PreviewApi, TheTableCoversEveryParameter) {
  const httplib::Result response = session->get("/api/effect");
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200);
  std::set<std::string> covered;
  for (const SameRender& c : sameRenders()) {
    for (const auto& [name, value] : c.query) covered.insert(name);
  }
  const nlohmann::json effect = nlohmann::json::parse(response->body);
  int count = 0;
  for (const nlohmann::json& param : effect.at("parameters")) {
    const std::string option = param.at("option").get<std::string>();
    // substr(2) drops the two dashes, so "--min-depth" is looked up as "min-depth".
    EXPECT_TRUE(covered.count(option.substr(2))) << option << " has no case";
    ++count;
  }
  // Without this an empty parameter list would pass, as the loop would have nothing to check.
  EXPECT_GT(count, 0);
}

TEST_F(PreviewApi, EffectIsWhatInfoJsonPrints) {
  const httplib::Result response = session->get("/api/effect");
  ASSERT_TRUE(response);
  const cli_test::CommandResult info = cli_test::runRecurva({"info", "--json"}, folder->path());
  ASSERT_EQ(info.exitStatus, 0);
  // The texts are compared byte for byte, not as parsed JSON, so key order and spacing have to
  // agree as well.
  EXPECT_EQ(response->body, info.out);
}

TEST_F(PreviewApi, TheSourceIsWhatTheEffectGetsAtThatScale) {
  const httplib::Result response = session->get("/api/source.png", {{"scale", "0.5"}});
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200) << response->body;
  const FilePixels half = decodePng(response->body);
  // At half scale only the size is checked, 48 x 32 for the 96 x 64 input; the pixels are compared
  // at full size below, where the input file itself is the reference.
  EXPECT_EQ(half.width, kWidth / 2);
  EXPECT_EQ(half.height, kHeight / 2);
  const httplib::Result full = session->get("/api/source.png");
  ASSERT_TRUE(full);
  expectSamePixels(cli_test::readFile(folder->file("in.png")), decodePng(full->body),
                   "the source at full size");
}

// The preview reads its source as render does: an OpenEXR source's colour divided by its alpha.
// Its frame (in 16 bits, its linear colour converted to sRGB) is what render writes into a PNG,
// which holds straight colour, from the same file.
TEST(PreviewOfOpenExr, RendersWhatTheRenderCommandRendersFromTheSameFile) {
  TempFolder folder;
  cli_test::writeFixture(folder.file("in.exr"), kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
  PreviewSession session({"in.exr"}, folder.path().string());
  const httplib::Result response = session.get("/api/render", {{"radius", "30"}});
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200) << response->body;
  TempFolder outputs;
  const cli_test::CommandResult rendered = cli_test::runRecurva(
      {"render", folder.file("in.exr"), outputs.file("out.png"), "--quiet", "--radius", "30"},
      outputs.path());
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
  const FilePixels expected = cli_test::readFile(outputs.file("out.png"));
  const FilePixels preview = decodePng(response->body);
  ASSERT_EQ(preview.values.size(), expected.values.size());
  int differing = 0;
  for (std::size_t i = 0; i < expected.values.size(); ++i) {
    const float clamped = std::min(1.0f, std::max(0.0f, expected.values[i]));
    differing += std::fabs(preview.values[i] - clamped) > 1.0f / 65535.0f ? 1 : 0;
  }
  EXPECT_EQ(differing, 0) << "of " << expected.values.size() << " samples";
}

struct Refusal {
  const char* what;
  int status;
  std::string target;  // with @ for the token
  httplib::Headers headers = {};
  std::string body = {};  // sent with a save
};

httplib::Headers manyHeaders(int count) {
  httplib::Headers headers;
  for (int i = 0; i < count; ++i) headers.emplace("X-Filler-" + std::to_string(i), "a");
  return headers;
}

TEST_F(PreviewApi, RefusesWithOneLineReasonsAndKeepsServing) {
  const std::string host = "127.0.0.1:" + std::to_string(session->port());
  const std::vector<Refusal> refusals = {
      {"no token", 403, "/api/render?spin=2"},
      {"a wrong token", 403, "/api/render?token=0123456789abcdef0123456789abcdef"},
      {"a second, wrong token", 403, "/api/render?token=@&token=0123456789abcdef0123456789abcdef"},
      {"the page without a token", 403, "/"},
      {"a foreign Host", 403, "/api/render?token=@", {{"Host", "attacker.example:80"}}},
      {"a name for the address",
       403,
       "/api/render?token=@",
       {{"Host", "localhost:" + std::to_string(session->port())}}},
      {"an unknown parameter", 400, "/api/render?token=@&swirl=2"},
      {"a parameter naming a file", 400, "/api/render?token=@&output=%2Fetc%2Fpasswd"},
      {"a malformed number", 400, "/api/render?token=@&radius=12x"},
      {"a value with a line break and a terminal escape", 400,
       "/api/render?token=@&radius=1%0A2%1B%5B2J"},
      {"a value that is not UTF-8", 400, "/api/render?token=@&radius=%FF%FE"},
      {"a malformed whole number", 400, "/api/render?token=@&spin=1.5"},
      {"an unknown choice", 400, "/api/render?token=@&layering=sideways"},
      {"a position with one number", 400, "/api/render?token=@&center=3"},
      {"malformed keyframes", 400, "/api/render?token=@&zoom=1:2:3"},
      {"a scale above 1", 400, "/api/render?token=@&scale=2"},
      {"a scale of 0", 400, "/api/render?token=@&scale=0"},
      {"a scale that is not a number", 400, "/api/render?token=@&scale=nan"},
      {"a fractional time", 400, "/api/render?token=@&time=1.5"},
      {"a time outside the loop", 400, "/api/render?token=@&loop=4&time=4"},
      {"a loop of no frames", 400, "/api/render?token=@&loop=0"},
      {"loop and evolution", 400, "/api/render?token=@&loop=4&evolution=0.5"},
      {"a parameter twice", 400, "/api/render?token=@&spin=1&spin=2"},
      {"a parameter twice with one value", 400, "/api/render?token=@&spin=1&spin=1"},
      {"the right token twice", 403, "/api/render?token=@&token=@"},
      {"supersample 0", 400, "/api/render?token=@&supersample=0"},
      {"a negative supersample", 400, "/api/render?token=@&supersample=-2"},
      {"supersample above 16", 400, "/api/render?token=@&supersample=17"},
      {"a fractional supersample", 400, "/api/render?token=@&supersample=2.5"},
      {"supersample that is not a number", 400, "/api/render?token=@&supersample=four"},
      {"an empty supersample", 400, "/api/render?token=@&supersample="},
      {"supersample 0 for render full size", 400, "/api/save?token=@&supersample=0"},
      {"a scale for render full size", 400, "/api/save?token=@&scale=0.5"},
      {"an unknown format for render full size", 400, "/api/save?token=@&format=gif"},
      {"a format named as its extension", 400, "/api/save?token=@&format=.png"},
      {"an empty format for render full size", 400, "/api/save?token=@&format="},
      {"a format for a render, which is always a PNG", 400, "/api/render?token=@&format=exr"},
      {"a region for render full size", 400, "/api/save?token=@&region=0,0,5,5"},
      {"a region of three numbers", 400, "/api/render?token=@&region=0,0,5"},
      {"a region of five numbers", 400, "/api/render?token=@&region=0,0,5,5,5"},
      {"a region with a fraction", 400, "/api/render?token=@&region=0,0.5,5,5"},
      {"a region left of the picture", 400, "/api/render?token=@&region=-1,0,5,5"},
      {"a region of no width", 400, "/api/render?token=@&region=0,0,0,5"},
      {"a region past the right edge", 400, "/api/render?token=@&region=92,0,5,5"},
      {"a region past the bottom", 400, "/api/render?token=@&region=0,60,5,5"},
      {"a region past the picture at a scale", 400,
       "/api/render?token=@&scale=0.5&region=40,0,9,5"},
      {"a region whose sum overflows", 400, "/api/render?token=@&region=1073741824,0,1073741824,5"},
      {"an empty region", 400, "/api/render?token=@&region="},
      {"a negative sequence", 400, "/api/render?token=@&view=a&sequence=-1"},
      {"a fractional sequence", 400, "/api/render?token=@&view=a&sequence=1.5"},
      {"a sequence beyond 2^31 - 1", 400, "/api/render?token=@&view=a&sequence=2147483648"},
      {"a sequence for render full size", 400, "/api/save?token=@&sequence=1"},
      {"a region of the source past it", 400, "/api/source.png?token=@&region=0,0,97,5"},
      {"a parameter of the source other than scale and region", 400,
       "/api/source.png?token=@&spin=2"},
      {"a huge query", 414, "/api/render?token=@&zoom=" + std::string(20000, '1')},
      {"a huge header", 431, "/api/render?token=@", {{"X-Filler", std::string(20000, 'a')}}},
      {"too many headers", 431, "/api/render?token=@", manyHeaders(100)},
      {"a body of the most bytes, with a save refused for its format", 400,
       "/api/save?token=@&format=gif", {}, std::string(1024, 'a')},
      {"a body a byte over the most", 413, "/api/save?token=@&format=gif", {},
       std::string(1025, 'a')},
      {"the scale of the source twice", 400, "/api/source.png?token=@&scale=0.5&scale=1"},
      {"a parameter of the effect's description twice", 400, "/api/effect?token=@&a=1&a=2"},
      {"a parameter of the page twice", 400, "/?token=@&a=1&a=1"},
      {"a path outside the API", 404, "/etc/passwd?token=@"},
      {"a path that climbs", 404, "/api/../../etc/passwd?token=@"},
      {"a file under the API", 404, "/api/in.png?token=@"},
  };
  auto client = session->client();
  for (const Refusal& refusal : refusals) {
    std::string target = refusal.target;
    for (std::size_t at = target.find('@'); at != std::string::npos; at = target.find('@', at)) {
      target.replace(at, 1, session->token());
    }
    const bool save = target.rfind("/api/save", 0) == 0;
    const httplib::Result response =
        save ? client->Post(target, refusal.headers, refusal.body, "text/plain")
             : client->Get(target, refusal.headers);
    ASSERT_TRUE(response) << refusal.what;
    EXPECT_EQ(response->status, refusal.status) << refusal.what << ": " << response->body;
    expectOneLineReason(response->body, refusal.what);
  }
  // Nothing but the input is in the start folder: no file was read or written for them.
  EXPECT_EQ(folder->names(), std::vector<std::string>{"in.png"});
  const httplib::Result after = session->get("/api/render", {{"spin", "2"}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Clients at once, good and bad: every one gets a picture, a refusal or "busy", never a broken
// answer, and the server serves afterwards.
TEST_F(PreviewApi, ManyClientsAtOnce) {
  constexpr int kClients = 24;
  // -1 stands for no answer and fails each status check below. Every thread writes only its own
  // slot, and the slots are read after all joins, so no lock is needed.
  std::vector<int> statuses(kClients, -1);
  std::vector<std::string> bodies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    clients.emplace_back([&, i] {
      // No view is named, so no request may overtake another: a 204 would fail the check for 200
      // below. Every fourth client, 6 of the 24, adds a parameter the server does not know.
      Params params = {{"spin", std::to_string(i % 5)}, {"scale", "0.5"}};
      if (i % 4 == 3) params.push_back({"bogus", "1"});
      const httplib::Result response = session->get("/api/render", params);
      if (!response) return;
      statuses[i] = response->status;
      bodies[i] = response->body;
    });
  }
  for (std::thread& client : clients) client.join();
  int pictures = 0;
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    if (i % 4 == 3) {
      // 503 is not accepted here: a bad parameter has to be refused as such even while the server
      // is busy.
      EXPECT_EQ(statuses[i], 400);
      expectOneLineReason(bodies[i], "unknown parameter");
    } else if (statuses[i] == 503) {
      expectOneLineReason(bodies[i], "busy");
    } else {
      ASSERT_EQ(statuses[i], 200) << bodies[i];
      EXPECT_EQ(decodePng(bodies[i]).width, kWidth / 2);
      ++pictures;
    }
  }
  // Otherwise a server that answered "busy" to all 18 good requests would pass.
  EXPECT_GT(pictures, 0);
  const httplib::Result after = session->get("/api/render");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// A render overtaken by a newer one of its view is stopped through the host's abort and
// answers 204; the newer one answers with its picture. The older render is one that ends only
// when stopped (minutes of work, both as many levels and as many renders of a supersampled one,
// which must stop between or inside its renders), so whenever the newer one comes it finds the
// older running; newer ones are asked for until the older has answered, since one that came
// before the older was admitted has nothing to stop.
TEST(PreviewViews, ANewerRenderOfTheSameViewStopsTheOlderOne) {
  TempFolder folder;
  writeBigPicture(folder.file("in.exr"));
  PreviewSession session({"in.exr"}, folder.path().string());
  Params endless = endlessRender();
  endless.push_back({"view", "page"});
  int olderStatus = -1;
  std::atomic<bool> olderDone{false};
  std::thread older([&] {
    const httplib::Result response = session.get("/api/render", endless);
    if (response) olderStatus = response->status;
    olderDone = true;
  });
  // A newer one that came before the older was admitted is overtaken by it in turn (204).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int newerStatus = 0;
  while (!olderDone && std::chrono::steady_clock::now() < deadline) {
    const httplib::Result newer =
        session.get("/api/render", {{"scale", "0.0625"}, {"view", "page"}});
    newerStatus = newer ? newer->status : 0;
    EXPECT_TRUE(newerStatus == 200 || newerStatus == 204) << newerStatus;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool olderStopped = olderDone;
  if (!olderStopped) session.stop(SIGTERM);
  older.join();
  EXPECT_TRUE(olderStopped) << "the newer renders did not stop the older one";
  EXPECT_EQ(newerStatus, 200) << "the one that stopped the older answers with its picture";
  EXPECT_EQ(olderStatus, 204);
  // Another view is not touched by either.
  const httplib::Result other = session.get("/api/render", {{"scale", "0.25"}, {"view", "b"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

TEST(PreviewSave, WritesFullSizeFilesOfTheirOwnInTheStartFolder) {
  TempFolder folder;
  // A 16-bit input, so that the comparison at the end also shows that saving keeps more than 8
  // bits.
  cli_test::writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT16);
  PreviewSession session({"in.png"}, folder.path().string());
  auto client = session.client();
  const std::string target = session.target("/api/save", {{"spin", "3"}, {"time", "2"}});
  const httplib::Result first = client->Post(target, "", "text/plain");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  // The quotes are part of the search, so the whole file name has to match and not just a piece of
  // a longer one.
  EXPECT_NE(first->body.find("\"in-recurva.png\""), std::string::npos) << first->body;
  const httplib::Result second = client->Post(target, "", "text/plain");
  ASSERT_TRUE(second);
  // The same request again must take the next free name instead of replacing the first file.
  EXPECT_NE(second->body.find("\"in-recurva-2.png\""), std::string::npos) << second->body;
  // In sorted order '-' comes before '.', which puts the -2 file first.
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"in-recurva-2.png", "in-recurva.png", "in.png"}));

  TempFolder outputs;
  const cli_test::CommandResult rendered = cli_test::runRecurva(
      {"render", folder.file("in.png"), outputs.file("out.png"), "--spin", "3", "--frames", "2"},
      outputs.path());
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
  expectSamePixels(cli_test::readFile(outputs.file("out.png")),
                   cli_test::readFile(folder.file("in-recurva.png")), "16-bit, full size");
}

// Saves never replace a file, also when two previews save into one folder at the same time:
// every save that answers with a name has a file of its own.
TEST(PreviewSave, SavesAtOnceFromTwoPreviewsInOneFolderEachGetAFile) {
  TempFolder folder;
  cli_test::writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  PreviewSession first({"in.png"}, folder.path().string());
  PreviewSession second({"in.png"}, folder.path().string());
  constexpr int kSavesEach = 8;
  std::vector<std::string> answers(2 * kSavesEach);
  std::vector<std::thread> saving;
  for (int i = 0; i < 2 * kSavesEach; ++i) {
    saving.emplace_back([&, i] {
      const PreviewSession& session = i % 2 == 0 ? first : second;
      const httplib::Result saved =
          session.client()->Post(session.target("/api/save", {{"spin", "2"}}), "", "text/plain");
      if (saved && saved->status == 200) answers[i] = saved->body;
    });
  }
  for (std::thread& save : saving) save.join();
  std::set<std::string> names;
  for (const std::string& answer : answers) {
    if (answer.empty()) continue;  // busy: four renders at once are the most
    names.insert(nlohmann::json::parse(answer).at("file").get<std::string>());
  }
  std::vector<std::string> saved = folder.names();
  saved.erase(std::remove(saved.begin(), saved.end(), "in.png"), saved.end());
  EXPECT_GT(names.size(), 2u);
  EXPECT_EQ(saved, std::vector<std::string>(names.begin(), names.end()))
      << "each answer names a file of its own, and no other file is there";
  std::size_t answered = 0;
  for (const std::string& answer : answers) answered += !answer.empty();
  EXPECT_EQ(names.size(), answered) << "two saves were given one name";
}

TEST(PreviewSave, SupersampledAsTheRenderCommandIs) {
  TempFolder folder;
  cli_test::writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  PreviewSession session({"in.png"}, folder.path().string());
  const httplib::Result saved = session.client()->Post(
      session.target("/api/save", {{"supersample", "4"}, {"ratio", "0.4"}}), "", "text/plain");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  // The command writes out.png beside the saved in-recurva.png, so the two results do not
  // overwrite each other.
  const cli_test::CommandResult rendered = cli_test::runRecurva(
      {"render", "in.png", "out.png", "--supersample", "4", "--ratio", "0.4", "--quiet"},
      folder.path());
  ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
  expectSamePixels(cli_test::readFile(folder.file("out.png")),
                   cli_test::readFile(folder.file("in-recurva.png")), "4 x 4 samples, full size");
}

// Pictures of other depths: PNG holds 16 bits, so 16-bit and float renders come as 16-bit PNG,
// as `recurva render` writes them into a .png (the float one, linear, converted to sRGB). The
// radius draws the picture over most of the frame, in tones where sRGB and linear differ.
TEST(PreviewDepths, SixteenBitAndFloatSourcesEqualTheRenderCommandsPng) {
  for (const auto& [name, type] : std::vector<std::pair<std::string, OIIO::TypeDesc>>{
           {"in16.png", OIIO::TypeDesc::UINT16}, {"in.exr", OIIO::TypeDesc::FLOAT}}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    cli_test::writeFixture(folder.file(name), kWidth, kHeight, 4, type);
    PreviewSession session({name}, folder.path().string());
    // Supersampled too: the mean is taken and written at the picture's own depth.
    for (const std::string samples : {"1", "3"}) {
      const httplib::Result response = session.get(
          "/api/render", {{"ratio", "0.6"}, {"radius", "30"}, {"supersample", samples}});
      ASSERT_TRUE(response);
      ASSERT_EQ(response->status, 200) << response->body;
      const cli_test::CommandResult rendered =
          cli_test::runRecurva({"render", name, "out.png", "--ratio", "0.6", "--radius", "30",
                                "--supersample", samples, "--quiet"},
                               folder.path());
      ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
      const FilePixels expected = cli_test::readFile(folder.file("out.png"));
      std::size_t midTones = 0;
      for (const float value : expected.values) midTones += value > 0.1f && value < 0.9f ? 1 : 0;
      ASSERT_GT(midTones, expected.values.size() / 8) << "the render draws little";
      expectSamePixels(expected, decodePng(response->body), name + ", supersample " + samples);
    }
  }
}

// "Render full size" in each format it offers is the file `recurva render` writes into that
// extension from the same input with the same values, byte for byte: an 8-bit picture and a
// linear floating-point one (converted to sRGB for PNG and JPEG, kept for TIFF and OpenEXR).
// Without a format it writes the input's own.
TEST(PreviewSave, EachFormatIsTheFileTheRenderCommandWritesIntoThatExtension) {
  struct Case {
    std::string input;
    OIIO::TypeDesc type;
    std::string ownExtension;
  };
  for (const Case& input : {Case{"in.png", OIIO::TypeDesc::UINT8, ".png"},
                            Case{"in.exr", OIIO::TypeDesc::FLOAT, ".exr"}}) {
    SCOPED_TRACE(input.input);
    TempFolder folder;
    cli_test::writeFixture(folder.file(input.input), kWidth, kHeight, 4, input.type);
    PreviewSession session({input.input}, folder.path().string());
    for (const auto& [format, extension] :
         std::vector<std::pair<std::string, std::string>>{{"png", ".png"},
                                                          {"tiff", ".tif"},
                                                          {"jpeg", ".jpg"},
                                                          {"exr", ".exr"},
                                                          {"", input.ownExtension}}) {
      SCOPED_TRACE("format '" + format + "'");
      Params query = {{"radius", "30"}, {"spin", "2"}};
      if (!format.empty()) query.push_back({"format", format});
      const httplib::Result saved =
          session.client()->Post(session.target("/api/save", query), "", "text/plain");
      ASSERT_TRUE(saved);
      ASSERT_EQ(saved->status, 200) << saved->body;
      const std::string name = nlohmann::json::parse(saved->body).at("file").get<std::string>();
      EXPECT_EQ(std::filesystem::path(name).extension().string(), extension) << name;
      TempFolder outputs;
      const cli_test::CommandResult rendered =
          cli_test::runRecurva({"render", folder.file(input.input), "out" + extension, "--radius",
                                "30", "--spin", "2", "--quiet"},
                               outputs.path());
      ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
      EXPECT_TRUE(withoutWriteTime(cli_test::readBytes(folder.file(name))) ==
                  withoutWriteTime(cli_test::readBytes(outputs.file("out" + extension))))
          << name << " differs from render's out" << extension;
    }
  }
}

// A linear float picture, opaque, its values spread over 0 to 1 (where sRGB differs most from
// linear), tagged with `colourSpace` unless that is empty.
void writeLinearPicture(const std::string& path, const std::string& colourSpace) {
  OIIO::ImageSpec header(kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
  if (!colourSpace.empty()) header.attribute("oiio:ColorSpace", colourSpace);
  std::vector<float> values(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float* pixel = &values[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      pixel[0] = static_cast<float>(x) / (kWidth - 1);
      pixel[1] = static_cast<float>(y) / (kHeight - 1);
      pixel[2] = static_cast<float>((x + y) % 16) / 15.0f;
      pixel[3] = 1.0f;
    }
  }
  const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

// The page shows a linear picture as a PNG of it holds it: converted to sRGB as `recurva render`
// converts it, whether the file names its colour space or floating point implies it; the
// source shown beside it too.
TEST(PreviewOfLinearPictures, ShowTheSrgbConversionTheRenderCommandWritesIntoAPng) {
  for (const std::string colourSpace : {"Linear", ""}) {
    SCOPED_TRACE("colour space '" + colourSpace + "'");
    TempFolder folder;
    writeLinearPicture(folder.file("in.exr"), colourSpace);
    PreviewSession session({"in.exr"}, folder.path().string());
    // The source beside it likewise: its colour through the sRGB curve, its alpha as it is.
    const httplib::Result source = session.get("/api/source.png");
    ASSERT_TRUE(source);
    ASSERT_EQ(source->status, 200) << source->body;
    const FilePixels file = cli_test::readFile(folder.file("in.exr"));
    const FilePixels shown = decodePng(source->body);
    ASSERT_EQ(shown.values.size(), file.values.size());
    float sourceWorst = 0.0f;
    for (std::size_t i = 0; i < file.values.size(); ++i) {
      const float v = file.values[i];
      const float srgb = i % 4 == 3        ? v
                         : v <= 0.0031308f ? 12.92f * v
                                           : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
      sourceWorst = std::max(sourceWorst, std::fabs(shown.values[i] - srgb));
    }
    EXPECT_LE(sourceWorst, 1.0f / 255.0f) << "the source";
    // Supersampled too: the mean is taken of the linear values, then converted.
    for (const Params& query :
         {Params{{"radius", "30"}}, Params{{"radius", "30"}, {"supersample", "3"}}}) {
      std::vector<std::string> arguments = {"render", folder.file("in.exr"), "out.png", "--quiet"};
      std::string options;
      for (const auto& [name, value] : query) {
        arguments.insert(arguments.end(), {"--" + name, value});
        options += " --" + name + " " + value;
      }
      SCOPED_TRACE(options);
      const httplib::Result response = session.get("/api/render", query);
      ASSERT_TRUE(response);
      ASSERT_EQ(response->status, 200) << response->body;
      TempFolder outputs;
      const cli_test::CommandResult rendered = cli_test::runRecurva(arguments, outputs.path());
      ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
      const FilePixels expected = cli_test::readFile(outputs.file("out.png"));
      const FilePixels preview = decodePng(response->body);
      ASSERT_EQ(preview.width, expected.width);
      ASSERT_EQ(preview.height, expected.height);
      ASSERT_EQ(preview.channels, expected.channels);
      // A picture with mid tones, where the conversion shows, not an empty one.
      std::size_t midTones = 0;
      float worst = 0.0f;
      for (std::size_t i = 0; i < expected.values.size(); ++i) {
        midTones += expected.values[i] > 0.1f && expected.values[i] < 0.9f ? 1 : 0;
        worst = std::max(worst, std::fabs(preview.values[i] - expected.values[i]));
      }
      ASSERT_GT(midTones, expected.values.size() / 4) << "the render draws little";
      EXPECT_LE(worst, 1.0f / 255.0f);
    }
  }
}

}  // namespace
}  // namespace preview_test
