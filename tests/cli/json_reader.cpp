/*
 * Parses JSON text with nlohmann's library and copies the result into plain Json values for tests
 * to walk. parseJson hands the parsed document to convert, which recurses through objects and
 * arrays and keeps members as ordered. Bad text or a missing member surfaces as
 * std::runtime_error.
 */
#include "json_reader.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace cli_test {

namespace {

// The library's document as a Json, members in the order written.
Json convert(const nlohmann::ordered_json& j) {
  // A JSON null matches no branch below and keeps the default Type::Null.
  Json value;
  if (j.is_object()) {
    value.type = Json::Type::Object;
    for (const auto& [key, member] : j.items()) value.object.emplace_back(key, convert(member));
  } else if (j.is_array()) {
    value.type = Json::Type::Array;
    for (const auto& item : j) value.array.push_back(convert(item));
  } else if (j.is_string()) {
    value.type = Json::Type::String;
    value.string = j.get<std::string>();
  } else if (j.is_boolean()) {
    value.type = Json::Type::Bool;
    value.boolean = j.get<bool>();
  } else if (j.is_number()) {
    value.type = Json::Type::Number;
    value.number = j.get<double>();
  }
  return value;
}

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  for (const auto& [name, value] : object) {
    if (name == key) return value;
  }
  throw std::runtime_error("JSON: no member '" + key + "'");
}

bool Json::has(const std::string& key) const {
  for (const auto& member : object) {
    if (member.first == key) return true;
  }
  return false;
}

std::vector<double> Json::numbers() const {
  // A lone number gives one element, so 0.5 and [0.5] read alike.
  if (type == Type::Number) return {number};
  std::vector<double> values;
  for (const Json& item : array) {
    if (item.type != Type::Number) throw std::runtime_error("JSON: not a number");
    values.push_back(item.number);
  }
  return values;
}

Json parseJson(const std::string& text) {
  try {
    return convert(nlohmann::ordered_json::parse(text));
  } catch (const nlohmann::json::exception& e) {
    // Rethrown as a standard type, so callers need not know the library's exceptions.
    throw std::runtime_error(std::string("JSON: ") + e.what());
  }
}

}  // namespace cli_test
