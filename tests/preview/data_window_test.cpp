// The preview of files whose data window is not their display window: its renders and its
// source are the frame `recurva render` writes into a PNG (the display window), each pixel where
// the command line puts it, and "render full size" writes the file render writes.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "preview_session.h"
#include "window_fixtures.h"

namespace preview_test {
namespace {

using cli_test::FilePixels;
using cli_test::TempFolder;

std::string regionText(int x, int y, int width, int height) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
         std::to_string(height);
}

// `recurva render IN out.png OPTIONS` as the file holds it.
FilePixels renderCommandsPng(const std::string& input, const Params& query) {
  TempFolder outputs;
  std::vector<std::string> arguments = {"render", input, outputs.file("out.png"), "--quiet"};
  for (const auto& [name, value] : query) arguments.insert(arguments.end(), {"--" + name, value});
  const cli_test::CommandResult rendered = cli_test::runRecurva(arguments, outputs.path());
  EXPECT_EQ(rendered.exitStatus, 0) << rendered.err;
  return cli_test::readFile(outputs.file("out.png"));
}

FilePixels fetched(const PreviewSession& session, const std::string& path, const Params& query) {
  const httplib::Result response = session.get(path, query);
  if (!response) {
    ADD_FAILURE() << path << ": no answer";
    return {};
  }
  if (response->status != 200) {
    ADD_FAILURE() << path << ": " << response->status << " " << response->body;
    return {};
  }
  return decodePng(response->body);
}

// The source as a PNG of the display window holds it: the data window's pixels where they lie,
// transparent where it has none, nothing of what lies beyond.
void expectSourcePlaced(const WindowedFile& file, const FilePixels& shown) {
  ASSERT_EQ(std::vector<int>({shown.width, shown.height, shown.channels}),
            std::vector<int>({file.fullWidth, file.fullHeight, 4}))
      << "the source is not the display window's size";
  int inside = 0, wrong = 0;
  for (int row = 0; row < file.fullHeight; ++row) {
    for (int column = 0; column < file.fullWidth; ++column) {
      const int dataColumn = column - file.columnInFrame(0);
      const int dataRow = row - file.rowInFrame(0);
      const bool has =
          dataColumn >= 0 && dataColumn < file.width && dataRow >= 0 && dataRow < file.height;
      inside += has;
      for (int c = 0; c < 4; ++c) {
        const float expected = has ? windowedValue(dataColumn, dataRow, c) : 0.0f;
        if (std::fabs(shown.at(column, row, c) - expected) > kWindowedTolerance && ++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << column << ", " << row << ") channel " << c << ": "
                        << shown.at(column, row, c) << ", not " << expected;
        }
      }
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(wrong, 0);
}

TEST(PreviewOfWindowedFiles, ShowsTheDisplayWindowAsRenderWritesItIntoAPng) {
  for (const WindowedFile& file : windowedFiles()) {
    SCOPED_TRACE(file.what);
    TempFolder folder;
    writeWindowedFile(file, folder.path().string());
    PreviewSession session({file.name}, folder.path().string());
    const std::string input = folder.file(file.name);

    // The page's frame, at full size.
    const httplib::Result described = session.get("/api/source");
    ASSERT_TRUE(described);
    const nlohmann::json source = nlohmann::json::parse(described->body);
    EXPECT_EQ(source.at("width"), file.fullWidth);
    EXPECT_EQ(source.at("height"), file.fullHeight);

    // Renders, whole and in parts, against the command line's PNG.
    struct Case {
      const char* what;
      Params query;
    };
    for (const Case& c : std::vector<Case>{
             {"defaults: the points at the display window's centre", {{"radius", "40"}}},
             {"points given in the display window's coordinates",
              {{"center", "60.5,100.5"}, {"position", "150,40"}, {"spin", "2"}}},
             {"at a scale", {{"scale", "0.5"}, {"ratio", "0.4"}}},
             {"supersampled", {{"supersample", "2"}, {"radius", "60"}}}}) {
      SCOPED_TRACE(c.what);
      const FilePixels expected = renderCommandsPng(input, c.query);
      EXPECT_EQ(pixelDifference(expected, fetched(session, "/api/render", c.query)), "");
      // A part off the diagonal, not square, taking in the frame's edges.
      const int width = expected.width * 2 / 3, height = expected.height / 2;
      const int x = expected.width - width, y = expected.height / 5;
      Params part = c.query;
      part.push_back({"region", regionText(x, y, width, height)});
      EXPECT_EQ(pixelDifference(partOf(expected, x, y, width, height),
                                fetched(session, "/api/render", part)),
                "")
          << "a region";
    }

    // The source, in the same frame.
    const FilePixels shown = fetched(session, "/api/source.png", {});
    expectSourcePlaced(file, shown);
    const int x = file.fullWidth / 4, y = file.fullHeight / 3;
    EXPECT_EQ(pixelDifference(
                  partOf(shown, x, y, file.fullWidth - x, file.fullHeight / 2),
                  fetched(session, "/api/source.png",
                          {{"region", regionText(x, y, file.fullWidth - x, file.fullHeight / 2)}})),
              "")
        << "the source's region";
    const FilePixels half = fetched(session, "/api/source.png", {{"scale", "0.5"}});
    EXPECT_EQ(half.width, file.fullWidth / 2);
    EXPECT_EQ(half.height, file.fullHeight / 2);
  }
}

// "Render full size" writes the file `recurva render` writes: into an OpenEXR the data window
// of the render (overscan included), into a PNG the display window.
TEST(PreviewOfWindowedFiles, RenderFullSizeWritesWhatTheRenderCommandWrites) {
  for (const WindowedFile& file : windowedFiles()) {
    SCOPED_TRACE(file.what);
    TempFolder folder;
    writeWindowedFile(file, folder.path().string());
    PreviewSession session({file.name}, folder.path().string());
    for (const std::string extension : {".exr", ".png"}) {
      SCOPED_TRACE(extension);
      const Params query = {{"radius", "50"}, {"spin", "2"}, {"format", extension.substr(1)}};
      const httplib::Result saved =
          session.client()->Post(session.target("/api/save", query), "", "text/plain");
      ASSERT_TRUE(saved);
      ASSERT_EQ(saved->status, 200) << saved->body;
      const std::string name = nlohmann::json::parse(saved->body).at("file").get<std::string>();
      TempFolder outputs;
      const cli_test::CommandResult rendered =
          cli_test::runRecurva({"render", folder.file(file.name), "out" + extension, "--radius",
                                "50", "--spin", "2", "--quiet"},
                               outputs.path());
      ASSERT_EQ(rendered.exitStatus, 0) << rendered.err;
      EXPECT_TRUE(withoutWriteTime(cli_test::readBytes(folder.file(name))) ==
                  withoutWriteTime(cli_test::readBytes(outputs.file("out" + extension))))
          << name << " differs from render's out" << extension;
    }
  }
}

}  // namespace
}  // namespace preview_test
