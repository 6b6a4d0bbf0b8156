// Clip preferences: when the host asks for them, what of the answer it applies to the Output
// clip and its image, and what it refuses.
#include <algorithm>
#include <optional>

#include "scripted_fixture.h"

namespace host_test {
namespace {

// The same name registers the scripted handler and is searched for in the log by asks(), so the
// two cannot drift apart.
constexpr const char* kAsk = kOfxImageEffectActionGetClipPreferences;

// What the scripted plug-in answers; unset fields are left at the host's values.
struct Answer {
  // sourceDepth is there for a refusal row only: the host is expected to turn down an input depth
  // other than the connected one.
  std::optional<std::string> outputDepth, outputComponents, sourceDepth, premultiplication;
  std::optional<double> outputPar;
  std::optional<int> continuousSamples, frameVarying;
};

// A plug-in of byte, short and float that names "mode" as its clip preferences' slave and
// answers them from `answer`.
class ClipPreferencesTest : public ScriptedPluginTest {
 protected:
  // Used only inside action handlers here, so the suite pointer is read when an action runs, not
  // when its handler is registered.
  const OfxPropertySuiteV1& props() { return *suites->property; }

  // Registers a handler for each action the tests rely on, then starts the plug-in. The handlers
  // read answer and answerStatus through this on each call, so a test can change either between
  // two renders and the next ask delivers the new value.
  void startPlugin(bool multipleDepths = true, bool multiplePars = false) {
    // The two flags are captured by copy because the handler stays registered after startPlugin
    // has returned and its parameters are gone.
    script.on(kOfxActionDescribe, [=, this](const ActionCall& call) {
      OfxPropertySetHandle set = nullptr;
      suites->effect->getPropertySet(call.effect(), &set);
      const char* depths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
      props().propSetStringN(set, kOfxImageEffectPropSupportedPixelDepths, 3, depths);
      props().propSetInt(set, kOfxImageEffectPropSupportsMultipleClipDepths, 0, multipleDepths);
      props().propSetInt(set, kOfxImageEffectPropSupportsMultipleClipPARs, 0, multiplePars);
      return kOfxStatOK;
    });
    // Both clips take RGBA and Alpha but not RGB, which is what makes an RGB answer refusable in
    // the ComponentsTheClipDoesNotTake row.
    script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
      const char* both[] = {kOfxImageComponentRGBA, kOfxImageComponentAlpha};
      for (const char* name :
           {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
        props().propSetStringN(defineClip(call, name), kOfxImageEffectPropSupportedComponents, 2,
                               both);
      }
      // mode is named below as the slave parameter and gain is not, so gain serves as the control:
      // changing it must not cause another ask.
      defineParam(call, kOfxParamTypeInteger, "mode");
      defineParam(call, kOfxParamTypeDouble, "gain");
      OfxPropertySetHandle set = nullptr;
      suites->effect->getPropertySet(call.effect(), &set);
      props().propSetString(set, kOfxImageEffectPropClipPreferencesSlaveParam, 0, "mode");
      return kOfxStatOK;
    });
    script.on(kAsk, [this](const ActionCall& call) {
      // Writes a property only when the field is set. An unset field leaves the out argument at
      // the value the host put there, which is how a test leaves a choice to the host.
      auto text = [&](const std::optional<std::string>& value, const std::string& name) {
        if (value) props().propSetString(call.outArgs, name.c_str(), 0, value->c_str());
      };
      text(answer.outputDepth, "OfxImageClipPropDepth_Output");
      text(answer.outputComponents, "OfxImageClipPropComponents_Output");
      text(answer.sourceDepth, "OfxImageClipPropDepth_Source");
      text(answer.premultiplication, kOfxImageEffectPropPreMultiplication);
      if (answer.outputPar) {
        props().propSetDouble(call.outArgs, "OfxImageClipPropPAR_Output", 0, *answer.outputPar);
      }
      if (answer.continuousSamples) {
        props().propSetInt(call.outArgs, kOfxImageClipPropContinuousSamples, 0,
                           *answer.continuousSamples);
      }
      if (answer.frameVarying) {
        props().propSetInt(call.outArgs, kOfxImageEffectFrameVarying, 0, *answer.frameVarying);
      }
      // The status is returned after the values have been written, so a failing answer still
      // carries them. The failing-answer test needs this to show that the host ignores values that
      // come with a failure.
      return answerStatus;
    });
    // Counts the renders that reach the plug-in, which tells a render refused by the host (count
    // unchanged) from one that was carried out.
    script.on(kOfxImageEffectActionRender, [this](const ActionCall&) {
      ++renders;
      return kOfxStatOK;
    });
    // Comes last so that the handlers above are in place for whatever actions starting the plug-in
    // sends.
    start();
  }

  // Creating the instance already causes one ask, and connecting the clip makes the next render
  // ask again. A test using this therefore sees its answer requested twice by the end of its first
  // render.
  std::unique_ptr<Instance> connectedInstance() {
    auto instance = makeInstance();
    instance->connectClip(
        kOfxImageEffectSimpleSourceClipName,
        std::make_shared<Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 8, 4}));
    return instance;
  }

  // The window covers the 8 by 4 source of connectedInstance exactly. The pixel aspect ratio keeps
  // its default, which the ratio test expects to be 1.0.
  RenderRequest request() {
    RenderRequest r;
    r.window = {0, 0, 8, 4};
    return r;
  }

  // Counts over the whole log, so the result is a running total since the script began, not the
  // number since the last call. The log is held in a local so that begin and end belong to the
  // same vector.
  long asks() {
    const std::vector<std::string> actions = script.received();
    return std::count(actions.begin(), actions.end(), std::string(kAsk));
  }

  Answer answer;
  OfxStatus answerStatus = kOfxStatOK;
  int renders = 0;
};

// Each step changes one thing and renders, so a rise in the total has one cause. One ask at
// creation and one for six of the eight renders make 7; the repeated render and the one after gain
// add none.
TEST_F(ClipPreferencesTest, AskedAfterCreationAndAgainOnlyWhenWhatTheyDependOnChanged) {
  startPlugin();
  auto instance = makeInstance();
  EXPECT_EQ(asks(), 1) << "asked once the instance exists";
  EXPECT_EQ(script.received().back(), kAsk);

  instance->connectClip(
      kOfxImageEffectSimpleSourceClipName,
      std::make_shared<Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 8, 4}));
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(asks(), 2) << "a clip was connected";
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(asks(), 2) << "nothing changed";

  instance->setParam("gain", 2.0);
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(asks(), 2) << "gain is not a slave of the preferences";

  instance->setParam("mode", 1);
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(asks(), 3) << "mode is";
  instance->setParamKeys("mode", {{0.0, ParamValue(0)}, {4.0, ParamValue(2)}});
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(asks(), 4) << "mode animated";

  instance->setOutputFormat(BitDepth::Float, Components::RGBA);
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(asks(), 5) << "the host's output format";

  // Only the ratio differs from the previous request, so the sixth ask can come from nothing else.
  RenderRequest otherRatio = request();
  otherRatio.pixelAspectRatio = 2.0;
  ASSERT_EQ(instance->render(otherRatio), kOfxStatOK);
  EXPECT_EQ(asks(), 6) << "the pixel aspect ratio";

  instance->disconnectClip(kOfxImageEffectSimpleSourceClipName);
  // Keeps the ratio of 2.0 from the previous render. Going back to request() would change the
  // ratio as well, and the seventh ask would no longer prove that the disconnection caused it.
  ASSERT_EQ(instance->render(otherRatio), kOfxStatOK);
  EXPECT_EQ(asks(), 7) << "a clip was disconnected";
  EXPECT_EQ(renders, 8);
}

TEST_F(ClipPreferencesTest, TheOutArgumentsStartAtTheHostsDefaults) {
  std::map<std::string, std::string> seen;
  startPlugin();
  // Registered after startPlugin so that this handler answers the ask in place of the fixture's.
  // It runs at creation and again at the render; the map is keyed by property name, so the later
  // values overwrite the earlier ones.
  script.on(kAsk, [&](const ActionCall& call) {
    for (const char* name : {"OfxImageClipPropDepth_Output", "OfxImageClipPropComponents_Output",
                             "OfxImageClipPropDepth_Source", "OfxImageClipPropComponents_Source",
                             kOfxImageEffectPropPreMultiplication}) {
      char* text = nullptr;
      props().propGetString(call.outArgs, name, 0, &text);
      // A property the host did not provide leaves text null. It is recorded as an empty string,
      // since building a std::string from null is undefined, and the comparison below then fails
      // with a readable value.
      seen[name] = text != nullptr ? text : "";
    }
    return kOfxStatReplyDefault;
  });
  auto instance = makeInstance();
  // Output is float Alpha and source is short RGBA, so the clips differ in both respects and
  // values swapped between them would show.
  instance->setOutputFormat(BitDepth::Float, Components::Alpha);
  instance->connectClip(
      kOfxImageEffectSimpleSourceClipName,
      std::make_shared<Image>(BitDepth::Short, Components::RGBA, OfxRectI{0, 0, 8, 4}));
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(seen["OfxImageClipPropDepth_Output"], kOfxBitDepthFloat);
  EXPECT_EQ(seen["OfxImageClipPropComponents_Output"], kOfxImageComponentAlpha);
  EXPECT_EQ(seen["OfxImageClipPropDepth_Source"], kOfxBitDepthShort);
  EXPECT_EQ(seen["OfxImageClipPropComponents_Source"], kOfxImageComponentRGBA);
  EXPECT_EQ(seen[kOfxImageEffectPropPreMultiplication], kOfxImagePreMultiplied);
  // The default answer leaves the host's choice.
  EXPECT_EQ(instance->outputImage().depth(), BitDepth::Float);
  EXPECT_EQ(instance->outputImage().components(), Components::Alpha);
}

// The strings are what the plug-in answers and what the clip properties must hold; the enum values
// are what the output image must report for them.
struct Format {
  const char* depth;
  const char* components;
  BitDepth expectedDepth;
  Components expectedComponents;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Format& c, std::ostream* os) { *os << c.depth << " " << c.components; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class ClipPreferencesFormat : public ClipPreferencesTest,
                              public ::testing::WithParamInterface<Format> {};

TEST_P(ClipPreferencesFormat, TheOutputTakesTheDepthAndComponentsAsked) {
  const Format format = GetParam();
  answer.outputDepth = format.depth;
  answer.outputComponents = format.components;
  startPlugin();
  auto instance = connectedInstance();
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(instance->clipPreferences().status, kOfxStatOK);
  EXPECT_EQ(instance->outputImage().depth(), format.expectedDepth);
  EXPECT_EQ(instance->outputImage().components(), format.expectedComponents);
  const PropertySet& output = instance->clipProperties(kOfxImageEffectOutputClipName);
  EXPECT_EQ(output.getString(kOfxImageEffectPropPixelDepth), format.depth);
  EXPECT_EQ(output.getString(kOfxImageEffectPropComponents), format.components);
  // The input stays as connected.
  const PropertySet& source = instance->clipProperties(kOfxImageEffectSimpleSourceClipName);
  EXPECT_EQ(source.getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthByte);
  EXPECT_EQ(source.getString(kOfxImageEffectPropComponents), kOfxImageComponentRGBA);

  // The next answer starts from the host's defaults again, not from this one.
  answer = {};
  // Clearing answer is invisible to the host; changing the slave parameter is what makes it ask
  // again. Without this line the render would keep the settled preferences and the checks below
  // would see the old format.
  instance->setParam("mode", 1);
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(instance->outputImage().depth(), BitDepth::Byte);
  EXPECT_EQ(instance->outputImage().components(), Components::RGBA);
}

INSTANTIATE_TEST_SUITE_P(Formats, ClipPreferencesFormat,
                         ::testing::Values(Format{kOfxBitDepthShort, kOfxImageComponentAlpha,
                                                  BitDepth::Short, Components::Alpha},
                                           Format{kOfxBitDepthFloat, kOfxImageComponentRGBA,
                                                  BitDepth::Float, Components::RGBA}),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           // Only the depth is looked at, so a further row that is not short would
                           // also be named FloatRGBA, and GoogleTest requires names to be unique
                           // within a suite.
                           return std::string(info.param.expectedDepth == BitDepth::Short
                                                  ? "ShortAlpha"
                                                  : "FloatRGBA");
                         });

// Unpremultiplied differs from the premultiplied default the host offers, so finding it in the
// preferences, the image and the clip properties shows that the answer was applied.
TEST_F(ClipPreferencesTest, PremultiplicationContinuousSamplesAndFrameVaryingAreKept) {
  answer.premultiplication = kOfxImageUnPreMultiplied;
  answer.continuousSamples = 1;
  answer.frameVarying = 1;
  startPlugin();
  auto instance = connectedInstance();
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  const ClipPreferences& settled = instance->clipPreferences();
  EXPECT_EQ(settled.premultiplication, kOfxImageUnPreMultiplied);
  EXPECT_TRUE(settled.continuousSamples);
  EXPECT_TRUE(settled.frameVarying);
  EXPECT_EQ(instance->outputImage().premultiplication, kOfxImageUnPreMultiplied);
  const PropertySet& output = instance->clipProperties(kOfxImageEffectOutputClipName);
  EXPECT_EQ(output.getString(kOfxImageEffectPropPreMultiplication), kOfxImageUnPreMultiplied);
  EXPECT_EQ(output.getInt(kOfxImageClipPropContinuousSamples), 1);
}

// A plug-in may choose the output's pixel aspect ratio only if it handles clips of different
// ratios; otherwise the render's ratio holds.
class ClipPreferencesRatio : public ClipPreferencesTest,
                             public ::testing::WithParamInterface<bool> {};

// The plug-in answers 2.0 both times. With multiple ratios the output has 2.0; without them the
// render still succeeds and keeps 1.0, so the answer is passed over rather than refused.
TEST_P(ClipPreferencesRatio, TheOutputRatioIsThePlugInsOnlyWithMultipleClipRatios) {
  const bool multiplePars = GetParam();
  answer.outputPar = 2.0;
  startPlugin(true, multiplePars);
  auto instance = connectedInstance();
  ASSERT_EQ(instance->render(request()), kOfxStatOK);
  const double expected = multiplePars ? 2.0 : 1.0;
  EXPECT_EQ(instance->outputImage().pixelAspectRatio, expected);
  EXPECT_EQ(instance->clipProperties(kOfxImageEffectOutputClipName)
                .getDouble(kOfxImagePropPixelAspectRatio),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ClipPreferencesRatio, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "MultipleRatios" : "OneRatio");
                         });

// The name also becomes the test's name, so it must be unique and made of characters GoogleTest
// accepts there.
struct Refused {
  const char* name;
  Answer answer;
  bool multipleDepths;
  const char* reasonNames;  // a word the refusal must contain
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class ClipPreferencesRefusal : public ClipPreferencesTest,
                               public ::testing::WithParamInterface<Refused> {};

TEST_P(ClipPreferencesRefusal, FailsTheRenderWithoutRenderingAndKeepsTheDefaults) {
  const Refused refused = GetParam();
  answer = refused.answer;
  startPlugin(refused.multipleDepths);
  auto instance = connectedInstance();
  // The plug-in itself answered kOfxStatOK, so this status is the host's verdict on the values.
  EXPECT_EQ(instance->render(request()), kOfxStatErrValue);
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(instance->clipPreferences().status, kOfxStatErrValue);
  EXPECT_NE(instance->clipPreferences().refusal.find(refused.reasonNames), std::string::npos)
      << instance->clipPreferences().refusal;
  EXPECT_EQ(instance->outputImage().depth(), BitDepth::Byte);
  EXPECT_EQ(instance->outputImage().components(), Components::RGBA);
  // Asked again at the next render, which then goes ahead if the answer is fine.
  answer = {};
  // Nothing was changed on the instance since the refusal, unlike in the format test: a refused
  // answer is not settled, so the next render asks again by itself.
  EXPECT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(renders, 1);
  EXPECT_TRUE(instance->clipPreferences().refusal.empty());
}

Answer outputAs(const char* depth, const char* components = kOfxImageComponentRGBA) {
  Answer a;
  a.outputDepth = depth;
  a.outputComponents = components;
  return a;
}

// Float is a depth the plug-in supports, and the Formats suite accepts it; in the third row only
// the false flag makes it refusable.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClipPreferencesRefusal,
    ::testing::Values(
        Refused{"HalfTheHostDoesNotOffer", outputAs(kOfxBitDepthHalf), true, "OfxBitDepthHalf"},
        Refused{"ComponentsTheClipDoesNotTake", outputAs(kOfxBitDepthByte, kOfxImageComponentRGB),
                true, "OfxImageComponentRGB"},
        Refused{"AnotherDepthWithoutMultipleClipDepths", outputAs(kOfxBitDepthFloat), false,
                "multiple clip depths"},
        Refused{"AnInputInAnotherDepth",
                [] {
                  Answer a;
                  // The connected source is byte and inputs stay as connected, so float is refused
                  // here even though the plug-in handles multiple depths.
                  a.sourceDepth = kOfxBitDepthFloat;
                  return a;
                }(),
                true, "Source"},
        Refused{"NoRatio",
                [] {
                  Answer a;
                  // Refused although this plug-in does not declare multiple ratios, where a ratio
                  // of 2.0 would merely be passed over.
                  a.outputPar = 0.0;
                  return a;
                }(),
                true, "aspect ratio"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// The plug-in's own failure status comes back from the render, unlike the kOfxStatErrValue of a
// refused value. The answer stays short throughout, so the change from byte to short output is due
// to answerStatus alone.
TEST_F(ClipPreferencesTest, AFailingAnswerFailsTheRenderAndIsAskedAgain) {
  answer.outputDepth = kOfxBitDepthShort;
  answerStatus = kOfxStatFailed;
  startPlugin();
  auto instance = connectedInstance();
  EXPECT_EQ(instance->render(request()), kOfxStatFailed);
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(instance->outputImage().depth(), BitDepth::Byte) << "a failed answer applies nothing";
  answerStatus = kOfxStatOK;
  EXPECT_EQ(instance->render(request()), kOfxStatOK);
  EXPECT_EQ(instance->outputImage().depth(), BitDepth::Short);
}

TEST_F(ClipPreferencesTest, TheHostSaysItHandsClipsOfDifferentDepths) {
  startPlugin();
  // Read from the host's own properties, not from the effect's, where startPlugin sets a property
  // of the same name.
  EXPECT_EQ(host->properties().getInt(kOfxImageEffectPropSupportsMultipleClipDepths), 1);
}

}  // namespace
}  // namespace host_test
