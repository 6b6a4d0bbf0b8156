#include "json_reader.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace cli_test {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : _text(text) {}

  Json document() {
    Json value = parseValue();
    skipSpace();
    if (_at != _text.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("JSON: " + why + " at offset " + std::to_string(_at));
  }

  void skipSpace() {
    while (_at < _text.size() &&
           (_text[_at] == ' ' || _text[_at] == '\n' || _text[_at] == '\t' || _text[_at] == '\r')) {
      ++_at;
    }
  }

  bool take(char c) {
    skipSpace();
    if (_at < _text.size() && _text[_at] == c) {
      ++_at;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }

  bool takeWord(const std::string& word) {
    if (_text.compare(_at, word.size(), word) == 0) {
      _at += word.size();
      return true;
    }
    return false;
  }

  Json parseValue() {
    skipSpace();
    if (_at >= _text.size()) fail("unexpected end");
    Json value;
    const char c = _text[_at];
    if (c == '{') {
      value.type = Json::Type::Object;
      ++_at;
      if (take('}')) return value;
      do {
        skipSpace();
        std::string key = parseString();
        expect(':');
        value.object.emplace_back(std::move(key), parseValue());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      value.type = Json::Type::Array;
      ++_at;
      if (take(']')) return value;
      do {
        value.array.push_back(parseValue());
      } while (take(','));
      expect(']');
    } else if (c == '"') {
      value.type = Json::Type::String;
      value.string = parseString();
    } else if (takeWord("true")) {
      value.type = Json::Type::Bool;
      value.boolean = true;
    } else if (takeWord("false")) {
      value.type = Json::Type::Bool;
    } else if (takeWord("null")) {
    } else {
      value.type = Json::Type::Number;
      value.number = parseNumber();
    }
    return value;
  }

  double parseNumber() {
    const std::size_t begin = _at;
    if (_at < _text.size() && _text[_at] == '-') ++_at;
    const std::size_t digits = _at;
    while (_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at]))) ++_at;
    if (_at == digits) fail("not a value");
    if (_text[digits] == '0' && _at - digits > 1) fail("leading zero");
    if (_at < _text.size() && _text[_at] == '.') {
      ++_at;
      const std::size_t fraction = _at;
      while (_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at]))) ++_at;
      if (_at == fraction) fail("empty fraction");
    }
    if (_at < _text.size() && (_text[_at] == 'e' || _text[_at] == 'E')) {
      ++_at;
      if (_at < _text.size() && (_text[_at] == '+' || _text[_at] == '-')) ++_at;
      const std::size_t exponent = _at;
      while (_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at]))) ++_at;
      if (_at == exponent) fail("empty exponent");
    }
    return std::strtod(_text.substr(begin, _at - begin).c_str(), nullptr);
  }

  std::string parseString() {
    if (_at >= _text.size() || _text[_at] != '"') fail("expected a string");
    ++_at;
    std::string out;
    for (;;) {
      if (_at >= _text.size()) fail("unterminated string");
      const char c = _text[_at++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (_at >= _text.size()) fail("unterminated escape");
      const char e = _text[_at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (_at + 4 > _text.size()) fail("short \\u escape");
          const unsigned long code = std::strtoul(_text.substr(_at, 4).c_str(), nullptr, 16);
          _at += 4;
          if (code >= 0x80) fail("the tests expect only ASCII \\u escapes");
          out += static_cast<char>(code);
          break;
        }
        default:
          fail("bad escape");
      }
    }
  }

  const std::string& _text;
  std::size_t _at = 0;
};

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
  if (type == Type::Number) return {number};
  std::vector<double> values;
  for (const Json& item : array) {
    if (item.type != Type::Number) throw std::runtime_error("JSON: not a number");
    values.push_back(item.number);
  }
  return values;
}

Json parseJson(const std::string& text) { return Reader(text).document(); }

}  // namespace cli_test
