/*
 * Turns JSON text into a tree of JsonValue objects. parseFile() reads a file and passes its text
 * to parse(), which lets nlohmann/json do the parsing and JsonParser copy the result. The
 * library's exceptions are rethrown as std::runtime_error, so callers need not know the library.
 * The accessors then check the kind before they hand out a value.
 */
#include "json_value.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace recurva::bench {

// The library's document as a JsonValue, member by member.
class JsonParser {
 public:
  // Works by recursion, one call per nested value. What matches no branch, such as null, keeps the
  // default kind Null.
  static JsonValue convert(const nlohmann::json& j) {
    JsonValue value;
    if (j.is_object()) {
      value.kind_ = JsonValue::Kind::Object;
      for (const auto& [key, member] : j.items()) value.object_[key] = convert(member);
    } else if (j.is_array()) {
      value.kind_ = JsonValue::Kind::Array;
      for (const auto& item : j) value.array_.push_back(convert(item));
    } else if (j.is_string()) {
      value.kind_ = JsonValue::Kind::String;
      value.string_ = j.get<std::string>();
    } else if (j.is_boolean()) {
      value.kind_ = JsonValue::Kind::Bool;
      value.bool_ = j.get<bool>();
    } else if (j.is_number()) {
      value.kind_ = JsonValue::Kind::Number;
      // Integers become double as well, so those beyond 2^53 can lose their last digits.
      value.number_ = j.get<double>();
    }
    return value;
  }
};

JsonValue JsonValue::parse(const std::string& text) {
  try {
    return JsonParser::convert(nlohmann::json::parse(text));
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("JSON: ") + e.what());
  }
}

JsonValue JsonValue::parseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream text;
  // An empty file leaves the text empty, and parse() then throws.
  text << in.rdbuf();
  try {
    return parse(text.str());
  } catch (const std::runtime_error& e) {
    // Puts the path in front, so a message reads "path: JSON: reason".
    throw std::runtime_error(path + ": " + e.what());
  }
}

double JsonValue::number() const {
  if (kind_ != Kind::Number) throw std::runtime_error("JSON: not a number");
  return number_;
}

const std::string& JsonValue::string() const {
  if (kind_ != Kind::String) throw std::runtime_error("JSON: not a string");
  return string_;
}

const std::vector<JsonValue>& JsonValue::array() const {
  if (kind_ != Kind::Array) throw std::runtime_error("JSON: not an array");
  return array_;
}

const JsonValue* JsonValue::find(const std::string& key) const {
  // Null instead of a throw lets a caller probe for optional members. The pointer leads into this
  // value's own map and must not outlive it.
  if (kind_ != Kind::Object) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &it->second;
}

}  // namespace recurva::bench
