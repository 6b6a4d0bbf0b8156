// The preview server's reading of a request, after the HTTP library has split and decoded it:
// the access gate (Host headers, access tokens), the render's query (parameter values and
// keyframes, scale, time, loop, view, format) and the one-line reason of a refusal. The input is
// the request's fields, "name=value" separated by '&' (undecoded, so every byte can reach the
// readers); a field named Host is a header, one named token the access token. The first byte
// picks the query rules. The parameters are a description made here in the plug-in's image: a
// choice, whole numbers, numbers, a 2D position, the loop's parameter, a boolean and a group.
//
// Checked on every input: the gate admits exactly the one right Host and the one right token;
// a query is either refused with a QueryError whose reason line is one line of UTF-8, or read
// into values that keep the reader's promises, that do not depend on the order of the fields,
// and that read back the same from their own text.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "access_gate.h"
#include "access_token.h"
#include "base/number_text.h"
#include "ofxParam.h"
#include "options/option_names.h"
#include "reason_line.h"
#include "render_query.h"
#include "resident_bundle.h"

namespace {

namespace cli = recurva::cli;
namespace preview = recurva::cli::preview;

// Splits one fuzz input into credentials and query fields, then tests each half against rules
// worked out here. checkGate recomputes the expected verdict and compares it with accessRefusal.
// checkQuery calls readRenderQuery on the fields as given and in reverse and, when the query is
// accepted, a third time on the text fieldsOf writes from the result; sameQuery compares the
// readings. checkPromises runs between the second and third reading, so fieldsOf works on values
// already checked. All readings share the one description from effect(), because parameters are
// identified by their address in it. A broken rule aborts the process through FUZZ_CHECK.
constexpr int kPort = 8080;
const char* const kToken = "0123456789abcdef0123456789abcdef";
// The longest loop checkPromises accepts. It is stated here on its own, so a reader that lets a
// longer loop through fails the check.
constexpr int kMostLoopFrames = 1000000;

// The whole flag is also set for choices and booleans, whose values are checked as whole numbers.
// Options are left empty; a choice needs them filled in by the caller.
cli::ParamDescription param(const char* name, const char* type, int dimension, bool whole,
                            const char* doubleType = "") {
  cli::ParamDescription description;
  description.name = name;
  description.type = type;
  description.label = name;
  description.dimension = dimension;
  description.wholeNumbers = whole;
  description.doubleType = doubleType;
  // One zero per dimension: a 2D position gets two, a group with dimension 0 gets none.
  description.defaultValue.assign(static_cast<std::size_t>(dimension), 0.0);
  return description;
}

// Built on the first call, then the same object every time. indexOf and sameQuery work with
// addresses of its params, so returning a copy or changing the vector later would break them.
const cli::EffectDescription& effect() {
  static const cli::EffectDescription description = [] {
    cli::EffectDescription effect;
    effect.identifier = "fuzz.effect";
    cli::ParamDescription layering = param("layering", kOfxParamTypeChoice, 1, true);
    // Two options, so the values checkNumbers accepts for layering are 0 and 1.
    layering.options = {{"On Front", "", "onFront"}, {"On Back", "", "onBack"}};
    effect.params = {
        layering,
        param("controls", kOfxParamTypeGroup, 0, false),
        param("spin", kOfxParamTypeInteger, 1, true),
        param("radius", kOfxParamTypeDouble, 1, false, kOfxParamDoubleTypeX),
        param("center", kOfxParamTypeDouble2D, 2, false, kOfxParamDoubleTypeXYAbsolute),
        param("zoom", kOfxParamTypeDouble, 1, false, kOfxParamDoubleTypeScale),
        param("evolution", kOfxParamTypeDouble, 1, false, kOfxParamDoubleTypeScale),
        param("minDepth", kOfxParamTypeInteger, 1, true),
        param("mirrored", kOfxParamTypeBoolean, 1, true)};
    return effect;
  }();
  return description;
}

// Gives an empty string both for a name the effect lacks and for a group, which has no value to
// set. It is handed to readRenderQuery and is also what checkPromises expects in each value's
// option.
std::string optionOf(const std::string& paramName) {
  for (const cli::ParamDescription& param : effect().params) {
    if (param.name == paramName)
      return param.dimension > 0 ? "--" + cli::kebabCase(param.name) : "";
  }
  return "";
}

// The position comes from pointer subtraction, so the pointer must be into effect().params itself,
// not to a copy of a parameter.
int indexOf(const cli::ParamDescription* param) {
  return static_cast<int>(param - effect().params.data());
}

// Whether `text` is UTF-8 without a control character (C0, DEL, C1), decoded here on its own.
bool printableUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // The high bits of the first byte tell how many bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >>
    // 4 is 14, so two; 0xF0 >> 3 is 30, so three. A stray continuation byte such as 0x80 matches
    // none and gives -1.
    const int extra = lead < 0x80       ? 0
                      : lead >> 5 == 6  ? 1
                      : lead >> 4 == 14 ? 2
                      : lead >> 3 == 30 ? 3
                                        : -1;
    // Refuses a sequence cut off by the end of the text: a lone 0xC3 at index 0 needs index 1, but
    // the size is 1. The test for -1 comes first, so the cast is not applied to a negative number.
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) return false;
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For 0xC3 0xA9 this gives 3, and the loop then makes 3 << 6 | 0x29 = 0xE9.
    std::uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      const unsigned char next = static_cast<unsigned char>(text[at + i]);
      if (next >> 6 != 2) return false;
      point = point << 6 | (next & 0x3F);
    }
    // The smallest code point that needs each length. An overlong form is refused by it: 0xC0 0x80
    // decodes to 0, below the 0x80 a two-byte form must reach. Surrogates and values past 0x10FFFF
    // are refused too.
    static const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    // Tested on the decoded point, not the bytes, because a C1 control takes two bytes: 0xC2 0x85
    // is the point 0x85.
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return false;
    at += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

void checkReasonLine(const std::string& reason) {
  const std::string line = preview::reasonLine(reason);
  FUZZ_CHECK(!line.empty() && line.back() == '\n', "a reason line without its newline");
  // The final newline is removed first, since it is itself a control character. A second newline
  // inside the line then fails the check.
  const std::string text = line.substr(0, line.size() - 1);
  FUZZ_CHECK(printableUtf8(text), "a reason line that is not printable UTF-8: %s", line.c_str());
  // A reason that is already printable must come through unchanged; for others, only the form of
  // the result is checked.
  if (printableUtf8(reason)) {
    FUZZ_CHECK(text == reason, "a printable reason was changed: %s", line.c_str());
  }
}

void checkGate(const preview::Credentials& given) {
  const std::string host = "127.0.0.1:" + std::to_string(kPort);
  // Exactly one of each is required, so the right token sent twice counts as wrong, as does the
  // right Host beside another one.
  const bool right = given.hosts.size() == 1 && given.hosts[0] == host &&
                     given.tokens.size() == 1 && given.tokens[0] == kToken;
  const std::optional<std::string> refusal = preview::accessRefusal(given, kPort, kToken);
  FUZZ_CHECK(right == !refusal, "the gate %s a request with %zu hosts and %zu tokens",
             refusal ? "refused" : "admitted", given.hosts.size(), given.tokens.size());
  if (refusal) checkReasonLine(*refusal);
  // Compares every token given, even when the gate refused the request for its Host or for having
  // several tokens.
  for (const std::string& token : given.tokens) {
    FUZZ_CHECK(preview::tokenMatches(token, kToken) == (token == kToken),
               "the token comparison is not equality");
  }
}

// Numbers are compared exactly, without a tolerance, so text that loses even the last bit of a
// value shows up as a difference.
bool sameSetting(const cli::ParamSetting& a, const cli::ParamSetting& b) {
  if (a.constant != b.constant || a.keys.size() != b.keys.size()) return false;
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    if (a.keys[i].time != b.keys[i].time || a.keys[i].value != b.keys[i].value) return false;
  }
  return true;
}

bool sameQuery(const preview::RenderQuery& a, const preview::RenderQuery& b) {
  // Presence of the region and the number of values are compared here, so the code below can
  // dereference b.region and index b.values.
  if (a.scale != b.scale || a.time != b.time || a.loop != b.loop || a.view != b.view ||
      a.format != b.format || a.sequence != b.sequence ||
      a.region.has_value() != b.region.has_value() || a.values.size() != b.values.size()) {
    return false;
  }
  if (a.region && (a.region->x != b.region->x || a.region->y != b.region->y ||
                   a.region->width != b.region->width || a.region->height != b.region->height)) {
    return false;
  }
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].param != b.values[i].param || a.values[i].option != b.values[i].option ||
        !sameSetting(a.values[i].setting, b.values[i].setting)) {
      return false;
    }
  }
  return true;
}

void checkNumbers(const std::vector<double>& numbers, const cli::ParamDescription& param) {
  FUZZ_CHECK(numbers.size() == static_cast<std::size_t>(param.dimension),
             "%zu numbers for %s of dimension %d", numbers.size(), param.name.c_str(),
             param.dimension);
  for (const double number : numbers) {
    FUZZ_CHECK(std::isfinite(number), "%s: a number that is not finite", param.name.c_str());
    if (param.wholeNumbers) {
      FUZZ_CHECK(std::floor(number) == number, "%s: %g is not whole", param.name.c_str(), number);
    }
    if (param.type == kOfxParamTypeChoice) {
      // The value is an index into the options, so the upper bound is exclusive.
      FUZZ_CHECK(number >= 0 && number < static_cast<double>(param.options.size()),
                 "%s: option %g of %zu", param.name.c_str(), number, param.options.size());
    }
    if (param.type == kOfxParamTypeBoolean) {
      FUZZ_CHECK(number == 0 || number == 1, "%s: %g is not on or off", param.name.c_str(), number);
    }
  }
}

void checkPromises(const preview::RenderQuery& query, const preview::QueryRules& rules) {
  // A NaN scale fails here as well, since it compares false with everything.
  FUZZ_CHECK(query.scale > 0 && query.scale <= 1, "scale %g", query.scale);
  if (!rules.scale) FUZZ_CHECK(query.scale == 1, "a scale where the rules take none");
  if (!rules.view) FUZZ_CHECK(query.view.empty(), "a view where the rules take none");
  if (!rules.format) FUZZ_CHECK(query.format.empty(), "a format where the rules take none");
  if (!query.format.empty()) {
    bool known = false;
    for (const preview::SaveFormat& format : preview::saveFormats()) {
      known |= query.format == format.name;
    }
    FUZZ_CHECK(known, "a format not offered");
  }
  // The sequence has no rule of its own but follows the view's; -1 stands for none asked for.
  if (!rules.view) FUZZ_CHECK(query.sequence == -1, "a sequence where the rules take none");
  if (!rules.region) FUZZ_CHECK(!query.region, "a region where the rules take none");
  if (query.region) {
    FUZZ_CHECK(query.region->x >= 0 && query.region->y >= 0 && query.region->width >= 1 &&
                   query.region->height >= 1,
               "region %d,%d,%d,%d", query.region->x, query.region->y, query.region->width,
               query.region->height);
  }
  FUZZ_CHECK(query.loop >= 0 && query.loop <= kMostLoopFrames, "loop %d", query.loop);
  if (query.loop > 0) {
    // Frames count from 0, so a loop of 10 allows times 0 to 9. Without a loop the time is not
    // limited here.
    FUZZ_CHECK(query.time >= 0 && query.time < query.loop, "time %d of a loop of %d", query.time,
               query.loop);
  }
  int previous = -1;
  for (const cli::EffectOptions::Given& value : query.values) {
    const int index = indexOf(value.param);
    FUZZ_CHECK(index >= 0 && index < static_cast<int>(effect().params.size()),
               "a value of a parameter the effect does not have");
    // Strictly rising positions catch both faults at once: a parameter given twice repeats its
    // index, and a misplaced one has a lower index. Starting from -1 lets index 0 pass.
    FUZZ_CHECK(index > previous, "values out of the plug-in's order or given twice");
    previous = index;
    const cli::ParamDescription& param = *value.param;
    FUZZ_CHECK(param.dimension > 0, "a value for %s, which has none", param.name.c_str());
    FUZZ_CHECK(value.option == optionOf(param.name), "%s under the option %s", param.name.c_str(),
               value.option.c_str());
    if (query.loop > 0)
      FUZZ_CHECK(param.name != "evolution", "a loop and a value of its parameter");
    const cli::ParamSetting& setting = value.setting;
    // An animated setting carries its numbers in its keys, so the constant is checked just for the
    // others.
    if (!setting.animated()) checkNumbers(setting.constant, param);
    for (std::size_t i = 0; i < setting.keys.size(); ++i) {
      FUZZ_CHECK(std::isfinite(setting.keys[i].time), "a key at a time that is not finite");
      // Strictly less, so two keys at the same time fail too.
      if (i > 0) FUZZ_CHECK(setting.keys[i - 1].time < setting.keys[i].time, "keys out of order");
      checkNumbers(setting.keys[i].value, param);
    }
  }
}

std::string numbersText(const std::vector<double>& numbers) {
  std::string text;
  for (const double number : numbers) {
    text += (text.empty() ? "" : ",") + cli::formatNumber(number);
  }
  return text;
}

// The fields that ask for `query` again, written as the page writes them.
preview::QueryParams fieldsOf(const preview::RenderQuery& query, const preview::QueryRules& rules) {
  // Values equal to the defaults (scale 1, time 0, loop 0, no sequence) are left out, so the third
  // reading also tests that the reader fills them in.
  preview::QueryParams fields;
  if (rules.scale && query.scale != 1) fields.emplace_back("scale", cli::formatNumber(query.scale));
  if (query.time != 0) fields.emplace_back("time", std::to_string(query.time));
  if (query.loop != 0) fields.emplace_back("loop", std::to_string(query.loop));
  if (!query.view.empty()) fields.emplace_back("view", query.view);
  if (!query.format.empty()) fields.emplace_back("format", query.format);
  if (query.sequence >= 0) fields.emplace_back("sequence", std::to_string(query.sequence));
  if (query.region) {
    const preview::Region& r = *query.region;
    fields.emplace_back("region", std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                                      std::to_string(r.width) + "," + std::to_string(r.height));
  }
  for (const cli::EffectOptions::Given& value : query.values) {
    std::string text;
    if (!value.setting.animated()) text = numbersText(value.setting.constant);
    for (const cli::Keyframe& key : value.setting.keys) {
      // Keys are written as time:numbers and joined by semicolons, with commas inside numbersText.
      // The text is still empty at the first key, so no semicolon leads.
      text +=
          (text.empty() ? "" : ";") + cli::formatNumber(key.time) + ":" + numbersText(key.value);
    }
    // Drops the leading "--", so the option "--spin" becomes the field "spin". checkPromises has
    // already matched the option with optionOf.
    fields.emplace_back(value.option.substr(2), text);
  }
  return fields;
}

void checkQuery(const preview::QueryParams& params, const preview::QueryRules& rules) {
  std::optional<preview::RenderQuery> query;
  try {
    // On a refusal the optional stays empty, which the checks below use as the verdict. An
    // exception of another type is not caught and ends the run.
    query = preview::readRenderQuery(params, effect(), optionOf, rules);
  } catch (const preview::QueryError& error) {
    FUZZ_CHECK(error.what()[0] != '\0', "a refusal without a reason");
    checkReasonLine(error.what());
  }

  // Reversing exposes a reader in which the last duplicate wins: time=1&time=2 would read as 2 one
  // way and 1 the other.
  const preview::QueryParams reversed(params.rbegin(), params.rend());
  std::optional<preview::RenderQuery> again;
  try {
    again = preview::readRenderQuery(reversed, effect(), optionOf, rules);
  } catch (const preview::QueryError&) {
  }
  // The verdicts must agree, but the two reasons are not compared, as another field may be met
  // first. Past this check and the return below, both readings hold a value.
  FUZZ_CHECK(query.has_value() == again.has_value(), "the fields in reverse were %s",
             again ? "taken" : "refused");
  if (!query) return;
  FUZZ_CHECK(sameQuery(*query, *again), "the fields in reverse read another query");
  checkPromises(*query, rules);

  const preview::QueryParams written = fieldsOf(*query, rules);
  std::optional<preview::RenderQuery> reread;
  try {
    reread = preview::readRenderQuery(written, effect(), optionOf, rules);
  } catch (const preview::QueryError& error) {
    // Aborts, so the reread query is known to hold a value when it is dereferenced below.
    FUZZ_CHECK(false, "the query's own text was refused: %s", error.what());
  }
  FUZZ_CHECK(sameQuery(*query, *reread), "the query's own text reads another query");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  preview::QueryRules rules;
  // A set bit turns scale, view and region off but turns format on. A first byte of 5 therefore
  // means no scale, with view, format and region taken; the upper four bits are ignored.
  rules.scale = (data[0] & 1) == 0;
  rules.view = (data[0] & 2) == 0;
  rules.format = (data[0] & 4) != 0;
  rules.region = (data[0] & 8) == 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  preview::Credentials given;
  preview::QueryParams params;
  // The bound includes text.size(), so a field after a trailing '&' is visited as an empty one.
  // The next start is then size + 1, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string field = text.substr(start, end - start);
    // Moved on before the empty-field test, or the continue would repeat the same position
    // forever.
    start = end + 1;
    if (field.empty()) continue;
    const std::size_t equals = field.find('=');
    // Splits at the first '=' only: "a=b=c" gives "a" and "b=c". Without one, equals is npos, so
    // the whole field becomes the name and the value is empty.
    const std::string name = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
    if (name == "Host") {
      given.hosts.push_back(value);
    } else if (name == "token") {
      given.tokens.push_back(value);
    } else {
      params.emplace_back(name, value);
    }
  }
  // The query is read even when the gate refuses, so an input need not carry the right token to
  // reach the reader.
  checkGate(given);
  checkQuery(params, rules);
  return 0;
}
