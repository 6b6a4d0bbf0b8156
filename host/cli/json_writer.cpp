/*
 * Builds indented JSON text in one string, piece by piece. Values, keys and opening brackets first
 * go through beforeValue, which adds the comma, line break and indent that their place needs,
 * guided by a stack with one entry per open bracket. A key leaves a flag for the next call, so its
 * value must follow at once.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

#include "number_text.h"

namespace recurva::cli {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative without the cast and be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void JsonWriter::newline() {
  _text += '\n';
  _text.append(2 * _levels.size(), ' ');
}

void JsonWriter::beforeValue() {
  if (_afterKey) {
    _afterKey = false;
    return;
  }
  // A top-level value gets neither comma nor line break.
  if (_levels.empty()) return;
  if (!_levels.back().empty) _text += ',';
  _levels.back().empty = false;
  newline();
}

void JsonWriter::open(char bracket) {
  beforeValue();
  _text += bracket;
  _levels.push_back({});
}

void JsonWriter::close(char bracket) {
  // Needs an open level. It is popped before the line break so that the bracket lines up with the
  // line that opened it; an empty level stays together as {} or [].
  const bool empty = _levels.back().empty;
  _levels.pop_back();
  if (!empty) newline();
  _text += bracket;
}

JsonWriter& JsonWriter::beginObject() {
  open('{');
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  close('}');
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  open('[');
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(const std::string& name) {
  beforeValue();
  _text += jsonString(name) + ": ";
  _afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
  beforeValue();
  _text += jsonString(text);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  // Tested before beforeValue, because null() calls that itself and a second call would add a
  // stray comma.
  if (!std::isfinite(number)) return null();
  beforeValue();
  _text += formatNumber(number);
  return *this;
}

JsonWriter& JsonWriter::value(int number) {
  beforeValue();
  _text += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(bool truth) {
  beforeValue();
  _text += truth ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  _text += "null";
  return *this;
}

}  // namespace recurva::cli
