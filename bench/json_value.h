// The benchmark library's JSON output and the command timer's, read by nlohmann/json and held
// as plain values: objects, arrays, strings, numbers, true, false and null. Malformed input
// throws std::runtime_error.
#ifndef RECURVA_BENCH_JSON_VALUE_H
#define RECURVA_BENCH_JSON_VALUE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace recurva::bench {

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  static JsonValue parse(const std::string& text);
  static JsonValue parseFile(const std::string& path);

  Kind kind() const { return kind_; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }

  double number() const;                        // throws unless a number
  const std::string& string() const;            // throws unless a string
  const std::vector<JsonValue>& array() const;  // throws unless an array
  // The member of an object, or null when it has none (or this is not an object).
  const JsonValue* find(const std::string& key) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0.0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::map<std::string, JsonValue> object_;
};

}  // namespace recurva::bench

#endif
