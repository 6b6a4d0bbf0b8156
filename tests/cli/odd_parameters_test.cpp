// Options made from parameter names that are no option names: the scripted test plug-in
// describes them through the host, as any third-party plug-in could, and the command line must
// still offer every parameter and the rest of the plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cli_error.h"
#include "commands/info.h"
#include "options/effect_options.h"
#include "options/option_check.h"
#include "plugin/effect_loader.h"
#include "plugin/plugin_location.h"
#include "scripted_fixture.h"

namespace recurva::cli {
namespace {

struct OddName {
  const char* what;
  std::string name;    // the parameter's name, in the order defined
  std::string option;  // the option it must get
};

// Row order matters: a made-up name carries the parameter's position counted from 1, so inserting
// a row shifts the numbers below it. "GAIN" is fourth and finds --gain and --param-gain taken,
// hence --param-4. The space is twelfth, but the row before it already owns --param-12, hence the
// suffix -2.
const std::vector<OddName>& oddNames() {
  static const std::vector<OddName> names = {
      {"an empty name", "", "--param-1"},
      {"an ordinary name", "gain", "--gain"},
      {"the same name in another case", "Gain", "--param-gain"},
      {"a third spelling, whose prefixed name is taken too", "GAIN", "--param-4"},
      {"a comma, which CLI11 reads between names", "a,b", "--param-5"},
      {"an equals sign, which CLI11 reads before a value", "x=y", "--param-6"},
      {"a terminal escape", "red\x1b[31m", "--param-7"},
      {"a leading '!', CLI11's negation", "!on", "--param-8"},
      {"only separators", "__", "--param-9"},
      {"a command option's name", "depth", "--param-depth"},
      {"a name spelled like a made-up one", "param-12", "--param-12"},
      {"a space alone, whose made-up name is taken", " ", "--param-12-2"},
  };
  return names;
}

// The plug-in's suites, fetched from the host it was given, as a plug-in fetches them.
template <typename Suite>
const Suite* fetch(OfxHost* host, const char* name, int version) {
  // The cast is unchecked: Suite must be the struct that belongs to this name and version.
  return static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

TEST(OddParameterNames, EachGetsAnOptionThatSetsIt) {
  host_test::Script script;
  // The handlers run during loadEffect below, so they ask for the host when called; at this point
  // no plug-in has been loaded and given one.
  script.on(kOfxActionDescribe, [&](const host_test::ActionCall& call) {
    const auto* effect = fetch<OfxImageEffectSuiteV1>(script.hostGiven(), kOfxImageEffectSuite, 1);
    const auto* props = fetch<OfxPropertySuiteV1>(script.hostGiven(), kOfxPropertySuite, 1);
    OfxPropertySetHandle set = nullptr;
    effect->getPropertySet(call.effect(), &set);
    props->propSetString(set, kOfxImageEffectPropSupportedContexts, 0,
                         kOfxImageEffectContextFilter);
    props->propSetString(set, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    return kOfxStatOK;
  });
  script.on(kOfxImageEffectActionDescribeInContext, [&](const host_test::ActionCall& call) {
    const auto* effect = fetch<OfxImageEffectSuiteV1>(script.hostGiven(), kOfxImageEffectSuite, 1);
    const auto* param = fetch<OfxParameterSuiteV1>(script.hostGiven(), kOfxParameterSuite, 1);
    OfxPropertySetHandle properties = nullptr;
    // OpenFX requires a filter to define both a source and an output clip. The property handle is
    // only a place for the results and is not read.
    effect->clipDefine(call.effect(), kOfxImageEffectSimpleSourceClipName, &properties);
    effect->clipDefine(call.effect(), kOfxImageEffectOutputClipName, &properties);
    OfxParamSetHandle params = nullptr;
    effect->getParamSet(call.effect(), &params);
    // Defined in table order, because the checks below pair description.params[i] with row i. The
    // host has to accept even the empty name, and names that differ only in case.
    for (const OddName& odd : oddNames()) {
      EXPECT_EQ(param->paramDefine(params, kOfxParamTypeInteger, odd.name.c_str(), &properties),
                kOfxStatOK)
          << odd.what;
    }
    return kOfxStatOK;
  });

  const PluginLocation location = locatePlugin(host_test::scriptedPluginPath(), nullptr, ".");
  std::unique_ptr<LoadedEffect> loaded = loadEffect(location, 1);
  // Stops here on a mismatch, since the loops below index both lists together.
  ASSERT_EQ(loaded->description.params.size(), oddNames().size());

  CLI::App app("test");
  CLI::App* render = app.add_subcommand("render");
  std::string depth;
  // The command's own --depth is added before the effect's options are made, so that the parameter
  // "depth" finds the name taken and gets --param-depth.
  render->add_option("--depth", depth);
  const EffectOptions options(loaded->description, render);

  std::vector<std::string> words = {"render"};
  for (std::size_t i = 0; i < oddNames().size(); ++i) {
    const OddName& odd = oddNames()[i];
    const std::string& name = loaded->description.params[i].name;
    EXPECT_EQ(options.optionOf(name), odd.option) << odd.what;
    words.push_back(odd.option);
    // Each option gets its own value, 100 for the first row up to 111 for the last, so a value
    // that reaches the wrong parameter shows.
    words.push_back(std::to_string(100 + i));
  }
  // Takes the words without the program name; the made-up options must pass this check as well as
  // the parser.
  checkOptionsKnown(app, words);
  // CLI11 takes the first entry as the program name, not as an argument.
  std::vector<const char*> argv = {"recurva"};
  // These pointers borrow from the strings in words, which must not change until the parse is
  // done.
  for (const std::string& word : words) argv.push_back(word.c_str());
  app.parse(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));

  const std::vector<EffectOptions::Given> given = options.given();
  ASSERT_EQ(given.size(), oddNames().size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Compares addresses, not names: each entry must point at the very parameter in
    // loaded->description, which therefore has to outlive it.
    EXPECT_EQ(given[i].param, &loaded->description.params[i]) << oddNames()[i].what;
    EXPECT_EQ(given[i].option, oddNames()[i].option) << oddNames()[i].what;
    EXPECT_EQ(given[i].setting.constant, std::vector<double>{100.0 + i}) << oddNames()[i].what;
  }
  // info lists the option of the nameless parameter for the user to find.
  const std::string info = infoText(
      loaded->description, [&](const std::string& name) { return options.optionOf(name); });
  // The line break ends the match; without it --param-12 would satisfy the search too.
  EXPECT_NE(info.find("--param-1\n"), std::string::npos) << info;
}

}  // namespace
}  // namespace recurva::cli
