#ifndef RECURVA_TESTS_CLI_JSON_READER_H
#define RECURVA_TESTS_CLI_JSON_READER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

// A strict JSON reader for the tests (nlohmann/json), apart from the command line's own writer
// so that a fault in the writer is not hidden by the same fault in the reader. Throws
// std::runtime_error on anything that is not JSON (trailing commas, bad escapes, text after
// the value).
namespace cli_test {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<Json> array;
  std::vector<std::pair<std::string, Json>> object;  // in the order written

  // The member of an object; std::runtime_error when there is none.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](std::size_t index) const { return array.at(index); }
  bool has(const std::string& key) const;
  std::vector<double> numbers() const;  // a number, or an array of numbers
};

Json parseJson(const std::string& text);

}  // namespace cli_test

#endif
