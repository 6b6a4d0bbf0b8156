/*
 * Gives each test a scratch folder of its own, and small helpers to list, read and write the files
 * in it. The constructor creates the folder on disk and keeps its path, which the listing and the
 * destructor then work from, so the folder lives exactly as long as the object.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cli_test {

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X's in place with a unique ending, so it needs a writable string,
  // which then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "recurva-cli-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  _path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken permissions away from the folder; without the owner's, its entries could
  // not be listed or deleted. Errors go into `ignored`, since a destructor must not throw.
  std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(_path, ignored);
}

std::vector<std::string> TempFolder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(_path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> hiddenNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty file and one that cannot be opened both give an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace cli_test
