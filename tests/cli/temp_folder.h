#ifndef RECURVA_TESTS_CLI_TEMP_FOLDER_H
#define RECURVA_TESTS_CLI_TEMP_FOLDER_H

#include <filesystem>
#include <string>
#include <vector>

namespace cli_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::string file(const std::string& name) const { return (_path / name).string(); }
  // The names in the folder, sorted; hidden ones (temporary files) included.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path _path;
};

// The hidden names in `folder` (temporary files, by their leading dot), sorted.
std::vector<std::string> hiddenNames(const std::filesystem::path& folder);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

}  // namespace cli_test

#endif
