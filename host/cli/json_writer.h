#ifndef RECURVA_CLI_JSON_WRITER_H
#define RECURVA_CLI_JSON_WRITER_H

#include <string>
#include <vector>

namespace recurva::cli {

// Strings as JSON string literals: quotes, backslashes and control characters escaped, other
// bytes (UTF-8 included) passed through.
std::string jsonString(const std::string& text);

// Writes indented JSON into a string. The caller nests begin/end calls correctly; inside an
// object every value is preceded by key(). Numbers are written in their shortest exact form;
// values that JSON cannot hold (infinities, NaN) become null.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(const std::string& name);
  JsonWriter& value(const std::string& text);
  JsonWriter& value(const char* text) { return value(std::string(text)); }
  JsonWriter& value(double number);
  JsonWriter& value(int number);
  JsonWriter& value(bool truth);
  JsonWriter& null();

  // The text, ending with a newline.
  std::string text() const { return _text + "\n"; }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newline();

  std::string _text;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> _levels;
  bool _afterKey = false;
};

}  // namespace recurva::cli

#endif
