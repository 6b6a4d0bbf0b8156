// Describe-time objects over the fake host: what each setter writes, which refusals are
// ignored, and the choice options with and without the hosts' extension properties.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "ofxsException.h"
#include "ofxsImageEffectDescriptor.h"

namespace {

using Strings = std::vector<std::string>;

// Each test gets a fresh effect property set and a descriptor that works on it through a handle.
// The set is declared before the descriptor, so it is destroyed after it and the handle stays
// valid for the descriptor's whole life.
class DescriptorTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    // Variable-dimension properties a host has, empty, on every effect descriptor.
    effect.strings(kOfxImageEffectPropSupportedContexts, {})
        .strings(kOfxImageEffectPropSupportedPixelDepths, {});
    desc = std::make_unique<OFX::ImageEffectDescriptor>(fake::effectHandle(effect));
  }

  fake::PropSet effect;
  std::unique_ptr<OFX::ImageEffectDescriptor> desc;
};

// Seeding a property with strings() does not count as a write, so `writes` shows only what the
// descriptor did. The two properties are those put in by SetUp; a third would mean that
// construction had added one. Defining a clip or a parameter has to leave its set unwritten too.
TEST_F(DescriptorTest, CreatingADescriptorWritesNothing) {
  EXPECT_TRUE(effect.writes.empty());
  EXPECT_EQ(effect.props.size(), 2u);
  desc->defineClip("Source");
  EXPECT_TRUE(host().clips["Source"].writes.empty());
  desc->defineDoubleParam("radius");
  EXPECT_TRUE(host().params["radius"].props.writes.empty());
}

TEST_F(DescriptorTest, ShortAndLongLabelsMayFailButTheLabelMustNot) {
  effect.refuseWrite[kOfxPropShortLabel] = kOfxStatErrUnknown;
  effect.refuseWrite[kOfxPropLongLabel] = kOfxStatErrValue;
  EXPECT_NO_THROW(desc->setLabels("L", "S", "LL"));
  // A refused write leaves no entry in `writes`, so the label stands alone although all three
  // setters were tried.
  EXPECT_EQ(effect.writes, Strings{kOfxPropLabel});
  EXPECT_EQ(effect.at(kOfxPropLabel).strings, Strings{"L"});

  // The same status that was swallowed for the short label now has to surface, as the exception
  // type that stands for an unknown property.
  effect.refuseWrite[kOfxPropLabel] = kOfxStatErrUnknown;
  EXPECT_THROW(desc->setLabels("L", "S", "LL"), OFX::Exception::PropertyUnknownToHost);
}

// Each call adds one element after those already there, so three depth calls leave three values in
// call order, none overwriting another.
TEST_F(DescriptorTest, ContextsAndDepthsAreAppendedInOrder) {
  desc->addSupportedContext(OFX::eContextFilter);
  desc->addSupportedBitDepth(OFX::eBitDepthUByte);
  desc->addSupportedBitDepth(OFX::eBitDepthUShort);
  desc->addSupportedBitDepth(OFX::eBitDepthFloat);
  EXPECT_EQ(effect.at(kOfxImageEffectPropSupportedContexts).strings,
            Strings{kOfxImageEffectContextFilter});
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ(effect.at(kOfxImageEffectPropSupportedPixelDepths).strings,
            (Strings{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
}

// Contexts are checked in both directions, so a pair swapped in only one of the two mappings still
// shows.
TEST_F(DescriptorTest, EnumerationValuesMapToTheirStrings) {
  const struct {
    OFX::ContextEnum context;
    const char* name;
  } contexts[] = {{OFX::eContextGenerator, kOfxImageEffectContextGenerator},
                  {OFX::eContextFilter, kOfxImageEffectContextFilter},
                  {OFX::eContextTransition, kOfxImageEffectContextTransition},
                  {OFX::eContextPaint, kOfxImageEffectContextPaint},
                  {OFX::eContextGeneral, kOfxImageEffectContextGeneral},
                  {OFX::eContextRetimer, kOfxImageEffectContextRetimer}};
  for (const auto& c : contexts) {
    EXPECT_STREQ(OFX::mapContextEnumToString(c.context), c.name);
    EXPECT_EQ(OFX::mapStringToContextEnum(c.name), c.context);
  }
  // A string the library does not know maps to the "none" value instead of throwing, so a host may
  // name contexts or depths that are newer than the plug-in.
  EXPECT_EQ(OFX::mapStringToContextEnum("OfxImageEffectContextSomethingNew"), OFX::eContextNone);
  EXPECT_EQ(OFX::mapStringToBitDepthEnum(kOfxBitDepthHalf), OFX::eBitDepthHalf);
  EXPECT_EQ(OFX::mapStringToBitDepthEnum("OfxBitDepthOther"), OFX::eBitDepthNone);
  EXPECT_EQ(OFX::mapStringToPixelComponentEnum(kOfxImageComponentAlpha), OFX::ePixelComponentAlpha);
  EXPECT_STREQ(OFX::mapPixelComponentEnumToString(OFX::ePixelComponentRGB), kOfxImageComponentRGB);
}

TEST_F(DescriptorTest, BooleanSettersWriteTheirProperty) {
  desc->setSingleInstance(false);
  desc->setHostFrameThreading(false);
  desc->setSupportsMultiResolution(true);
  desc->setSupportsTiles(true);
  desc->setTemporalClipAccess(false);
  desc->setRenderTwiceAlways(false);
  desc->setSupportsMultipleClipPARs(false);
  desc->setPluginGrouping("velmoro");
  // Comparing the whole list checks the order and also that each setter writes its one property
  // and nothing else: eight calls, eight entries.
  EXPECT_EQ(
      effect.writes,
      (Strings{kOfxImageEffectPluginPropSingleInstance, kOfxImageEffectPluginPropHostFrameThreading,
               kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
               kOfxImageEffectPropTemporalClipAccess,
               kOfxImageEffectPluginPropFieldRenderTwiceAlways,
               kOfxImageEffectPropSupportsMultipleClipPARs, kOfxImageEffectPluginPropGrouping}));
  // Booleans reach the host as ints: true as 1, false as 0.
  EXPECT_EQ(effect.at(kOfxImageEffectPropSupportsMultiResolution).ints, std::vector<int>{1});
  EXPECT_EQ(effect.at(kOfxImageEffectPluginPropHostFrameThreading).ints, std::vector<int>{0});
}

// The same pointer comes back for a known name, and components added through it continue the list:
// RGBA from the first call, Alpha after it. A new name gets a descriptor of its own.
TEST_F(DescriptorTest, RepeatedClipNameReturnsTheSameDescriptor) {
  OFX::ClipDescriptor* first = desc->defineClip("Source");
  first->addSupportedComponent(OFX::ePixelComponentRGBA);
  OFX::ClipDescriptor* again = desc->defineClip("Source");
  EXPECT_EQ(again, first);
  again->addSupportedComponent(OFX::ePixelComponentAlpha);
  EXPECT_EQ(host().clips["Source"].at(kOfxImageEffectPropSupportedComponents).strings,
            (Strings{kOfxImageComponentRGBA, kOfxImageComponentAlpha}));
  EXPECT_NE(desc->defineClip("Output"), first);
}

TEST_F(DescriptorTest, RefusedClipDefinitionThrowsTheHostsStatus) {
  host().clipDefineStatus = kOfxStatErrUnsupported;
  // Caught by hand because the status inside the exception matters, not just its type; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    desc->defineClip("Source");
    ADD_FAILURE() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
  }
}

TEST_F(DescriptorTest, RepeatedParamNameReturnsTheSameDescriptorOfTheSameType) {
  OFX::DoubleParamDescriptor* radius = desc->defineDoubleParam("radius");
  EXPECT_EQ(desc->defineDoubleParam("radius"), radius);
  EXPECT_EQ(host().params["radius"].type, kOfxParamTypeDouble);
  try {
    // The name already belongs to a double parameter, so asking for an int under it is refused
    // with kOfxStatErrExists instead of returning a descriptor of the wrong type.
    desc->defineIntParam("radius");
    ADD_FAILURE() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrExists);
  }
  // "layering" has not been defined in this test, so the call needs a definition from the host and
  // meets its refusal.
  host().paramDefineStatus = kOfxStatErrFatal;
  EXPECT_THROW(desc->defineChoiceParam("layering"), OFX::Exception::Suite);
}

TEST_F(DescriptorTest, HintMayFailButLabelDefaultAndRangeMustNot) {
  OFX::IntParamDescriptor* spin = desc->defineIntParam("spin");
  fake::PropSet& props = host().params["spin"].props;
  props.refuseWrite[kOfxParamPropHint] = kOfxStatErrUnknown;
  EXPECT_NO_THROW(spin->setHint("h"));
  spin->setLabel("Spin");
  spin->setDefault(1);
  spin->setDisplayRange(-10, 10);
  // The refused hint is missing from the list, and the range is written as two properties, minimum
  // before maximum.
  EXPECT_EQ(props.writes, (Strings{kOfxPropLabel, kOfxParamPropDefault, kOfxParamPropDisplayMin,
                                   kOfxParamPropDisplayMax}));
  // Only the maximum is refused, so the minimum has already been written when the exception leaves
  // setDisplayRange. An illegal value gives another exception type than an unknown property does.
  props.refuseWrite[kOfxParamPropDisplayMax] = kOfxStatErrValue;
  EXPECT_THROW(spin->setDisplayRange(-10, 10), OFX::Exception::PropertyValueIllegalToHost);
  props.refuseWrite[kOfxPropLabel] = kOfxStatErrUnknown;
  EXPECT_THROW(spin->setLabel("Spin"), OFX::Exception::PropertyUnknownToHost);
}

// The enum's number is the index into names, so the two must keep the same order and length: 0 has
// to give Plain, and the last value, eDoubleTypeXYAbsolute, the last of the eleven strings.
TEST_F(DescriptorTest, DoubleTypesInTheStandardsOrder) {
  const char* const names[] = {
      kOfxParamDoubleTypePlain,        kOfxParamDoubleTypeAngle,
      kOfxParamDoubleTypeScale,        kOfxParamDoubleTypeTime,
      kOfxParamDoubleTypeAbsoluteTime, kOfxParamDoubleTypeX,
      kOfxParamDoubleTypeXAbsolute,    kOfxParamDoubleTypeY,
      kOfxParamDoubleTypeYAbsolute,    kOfxParamDoubleTypeXY,
      kOfxParamDoubleTypeXYAbsolute,
  };
  OFX::Double2DParamDescriptor* center = desc->defineDouble2DParam("center");
  fake::PropSet& props = host().params["center"].props;
  for (int i = 0; i <= OFX::eDoubleTypeXYAbsolute; ++i) {
    center->setDoubleType(static_cast<OFX::DoubleTypeEnum>(i));
    // One string is expected after every pass, so each call replaces the former type instead of
    // appending to it.
    EXPECT_EQ(props.at(kOfxParamPropDoubleType).strings, Strings{names[i]}) << i;
  }
  // Only the double type is written.
  for (const std::string& w : props.writes) EXPECT_EQ(w, kOfxParamPropDoubleType);
}

// Adds a choice parameter whose host set has the options and the hint but neither extension
// property, option labels or enum names. Tests that need an extension add it to the set before
// they append options.
class ChoiceOptionsTest : public DescriptorTest {
 protected:
  void SetUp() override {
    DescriptorTest::SetUp();
    choice = desc->defineChoiceParam("layering");
    // Points at the host's own set, so properties that a test adds or erases there are what the
    // descriptor meets on its next call.
    props = &host().params["layering"].props;
    // What every host has on a choice parameter.
    props->strings(kOfxParamPropChoiceOption, {}).strings(kOfxParamPropHint, {""});
  }

  // Appends two options, each with a label and an enum name, and checks the count around each
  // step: 0, 1, then 2. A hint has to be set before this, since appending may extend it.
  void appendBoth() {
    EXPECT_EQ(choice->getNOptions(), 0);
    choice->appendOption("On Front", "The scaled version is on the front", "onFront");
    EXPECT_EQ(choice->getNOptions(), 1);
    choice->appendOption("On Back", "The scaled version is on the back", "onBack");
    EXPECT_EQ(choice->getNOptions(), 2);
  }

  OFX::ChoiceParamDescriptor* choice = nullptr;
  fake::PropSet* props = nullptr;
};

TEST_F(ChoiceOptionsTest, WithoutOptionLabelsTheHintCarriesThem) {
  choice->setHint("Where it goes");
  appendBoth();
  EXPECT_EQ(props->at(kOfxParamPropChoiceOption).strings, (Strings{"On Front", "On Back"}));
  // The first option is parted from the hint by an empty line, the second from the first by a
  // single line break. Each adds "option: label", so the labels still reach the user on a host
  // that has no place for them.
  EXPECT_EQ(props->at(kOfxParamPropHint).strings[0],
            "Where it goes\n\nOn Front: The scaled version is on the front\n"
            "On Back: The scaled version is on the back");
  EXPECT_FALSE(props->has(kOfxParamPropChoiceLabelOption));
  EXPECT_FALSE(props->has(kOfxParamPropChoiceEnum)) << "written without the host having it";
}

// The hint is still the empty string from SetUp, so there is nothing to separate and the text
// starts with the first option.
TEST_F(ChoiceOptionsTest, AnEmptyHintGetsNoLeadingEmptyLine) {
  appendBoth();
  EXPECT_EQ(props->at(kOfxParamPropHint).strings[0],
            "On Front: The scaled version is on the front\n"
            "On Back: The scaled version is on the back");
}

TEST_F(ChoiceOptionsTest, WithOptionLabelsAndEnumsTheHintIsLeftAlone) {
  // Being present is enough, even when empty: the labels then go to their own property and the
  // hint is not extended.
  props->strings(kOfxParamPropChoiceLabelOption, {}).strings(kOfxParamPropChoiceEnum, {});
  choice->setHint("Where it goes");
  appendBoth();
  EXPECT_EQ(props->at(kOfxParamPropHint).strings[0], "Where it goes");
  EXPECT_EQ(props->at(kOfxParamPropChoiceLabelOption).strings,
            (Strings{"The scaled version is on the front", "The scaled version is on the back"}));
  EXPECT_EQ(props->at(kOfxParamPropChoiceEnum).strings, (Strings{"onFront", "onBack"}));
}

// With just "A" given, the label and the enum name are empty. The enum list still gets an entry,
// "A", which keeps it level with the options, while the hint stays "h" and gains no "A: " line
// with nothing after it.
TEST_F(ChoiceOptionsTest, EmptyEnumNameFallsBackToTheOptionAndEmptyLabelWritesNoLabel) {
  props->strings(kOfxParamPropChoiceEnum, {});
  choice->setHint("h");
  choice->appendOption("A");
  EXPECT_EQ(props->at(kOfxParamPropChoiceEnum).strings, Strings{"A"});
  EXPECT_EQ(props->at(kOfxParamPropHint).strings[0], "h");
}

// The count is asked of the host's option property, so without that property there is no answer,
// and the call throws instead of reporting 0 options.
TEST_F(ChoiceOptionsTest, OptionCountOfAHostWithoutTheOptionPropertyThrows) {
  props->props.erase(kOfxParamPropChoiceOption);
  EXPECT_THROW(choice->getNOptions(), OFX::Exception::PropertyUnknownToHost);
}

}  // namespace
