#include "json_value.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace recurva::bench {

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  JsonValue document() {
    JsonValue value = parseValue();
    skipSpace();
    if (pos_ != text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool consume(const std::string& word) {
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  JsonValue parseValue() {
    skipSpace();
    if (pos_ >= text_.size()) fail("missing value");
    JsonValue value;
    const char c = text_[pos_];
    if (c == '{') {
      value.kind_ = JsonValue::Kind::Object;
      ++pos_;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return value;
      }
      for (;;) {
        skipSpace();
        const std::string key = parseString();
        skipSpace();
        if (!consume(":")) fail("expected ':'");
        value.object_[key] = parseValue();
        skipSpace();
        if (consume("}")) return value;
        if (!consume(",")) fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      value.kind_ = JsonValue::Kind::Array;
      ++pos_;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return value;
      }
      for (;;) {
        value.array_.push_back(parseValue());
        skipSpace();
        if (consume("]")) return value;
        if (!consume(",")) fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      value.kind_ = JsonValue::Kind::String;
      value.string_ = parseString();
      return value;
    }
    if (consume("true") || consume("false")) {
      value.kind_ = JsonValue::Kind::Bool;
      value.bool_ = text_[pos_ - 2] == 'u';  // "true" ends in "ue", "false" in "se"
      return value;
    }
    if (consume("null")) return value;
    return parseNumber();
  }

  JsonValue parseNumber() {
    const char* begin = text_.c_str() + pos_;
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin) fail("not a value");
    pos_ += static_cast<std::size_t>(end - begin);
    JsonValue value;
    value.kind_ = JsonValue::Kind::Number;
    value.number_ = number;
    return value;
  }

  std::string parseString() {
    if (!consume("\"")) fail("expected a string");
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\\') {
        if (pos_ >= text_.size()) fail("unfinished escape");
        const char e = text_[pos_++];
        switch (e) {
          case 'n':
            c = '\n';
            break;
          case 't':
            c = '\t';
            break;
          case 'r':
            c = '\r';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'u':
            // Names here are ASCII; other characters are kept as a placeholder.
            if (pos_ + 4 > text_.size()) fail("unfinished escape");
            pos_ += 4;
            c = '?';
            break;
          default:
            c = e;
            break;
        }
      }
      out += c;
    }
    if (!consume("\"")) fail("unfinished string");
    return out;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

JsonValue JsonValue::parse(const std::string& text) { return JsonParser(text).document(); }

JsonValue JsonValue::parseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parse(text.str());
  } catch (const std::runtime_error& e) {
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
  if (kind_ != Kind::Object) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &it->second;
}

}  // namespace recurva::bench
