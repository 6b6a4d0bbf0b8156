// Fetching parameters by name and reading their values at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host.h"
#include "ofxsException.h"
#include "ofxsParams.h"

namespace {

// Reads host parameters through a set that looks them up by name, checks their type and hands back
// a typed object whose value is read at a time. The fixture registers one parameter of each of
// four types in the fake host before it builds the set. Failures come in two kinds: a type
// mismatch is a type request error, while an unknown name or an unusable time carries a host
// status. The fake's call counters show whether a read got as far as the host.
class ParamSetTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    add("spin", kOfxParamTypeInteger, {3});
    add("layering", kOfxParamTypeChoice, {1});
    add("radius", kOfxParamTypeDouble, {250.5});
    add("center", kOfxParamTypeDouble2D, {-1.25, 7.5});
    // The fake has a single parameter set, so the host's own address serves as its handle.
    params = std::make_unique<OFX::ParamSet>(reinterpret_cast<OfxParamSetHandle>(&host()));
  }

  void add(const char* name, const char* type, std::vector<double> value) {
    fake::Param& p = host().params[name];
    p.type = type;
    p.value = value;
    // The type is stored in the record and also as a property, since property reads are strict and
    // a missing one is an error.
    p.props.strings(kOfxParamPropType, {type});
  }

  std::unique_ptr<OFX::ParamSet> params;
};

TEST_F(ParamSetTest, ValuesOfEachType) {
  EXPECT_EQ(params->fetchIntParam("spin")->getValueAtTime(1.0), 3);
  EXPECT_EQ(params->fetchChoiceParam("layering")->getValueAtTime(1.0), 1);
  EXPECT_EQ(params->fetchDoubleParam("radius")->getValueAtTime(1.0), 250.5);
  // Two dimensions come back as one point, first element in x and second in y.
  const OfxPointD center = params->fetchDouble2DParam("center")->getValueAtTime(1.0);
  EXPECT_EQ(center.x, -1.25);
  EXPECT_EQ(center.y, 7.5);
}

TEST_F(ParamSetTest, FetchingTwiceGivesTheSameObject) {
  OFX::IntParam* first = params->fetchIntParam("spin");
  // Tests hold plain pointers and never delete them; a repeated fetch must not replace the object
  // behind a pointer already given out.
  EXPECT_EQ(params->fetchIntParam("spin"), first);
}

TEST_F(ParamSetTest, AnotherTypeThanTheHostsIsATypeRequest) {
  EXPECT_THROW(params->fetchDoubleParam("spin"), OFX::Exception::TypeRequest);
  // A choice is read as an integer but is not an integer parameter.
  EXPECT_THROW(params->fetchIntParam("layering"), OFX::Exception::TypeRequest);
  // Already fetched under one type, asked for under another.
  params->fetchDoubleParam("radius");
  // The type check has to apply to an already fetched parameter too, or a double object would be
  // handed out as a 2D one.
  EXPECT_THROW(params->fetchDouble2DParam("radius"), OFX::Exception::TypeRequest);
}

TEST_F(ParamSetTest, UnknownNameThrowsTheHostsStatus) {
  try {
    params->fetchIntParam("nosuch");
    ADD_FAILURE() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrUnknown);
  }
}

TEST_F(ParamSetTest, TimeThatIsNotANumberNeverReachesTheHost) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // All four are fetched beforehand, so the exceptions below can come only from reading the
  // values.
  OFX::IntParam* spin = params->fetchIntParam("spin");
  OFX::ChoiceParam* layering = params->fetchChoiceParam("layering");
  OFX::DoubleParam* radius = params->fetchDoubleParam("radius");
  OFX::Double2DParam* center = params->fetchDouble2DParam("center");
  EXPECT_THROW(spin->getValueAtTime(nan), OFX::Exception::Suite);
  EXPECT_THROW(layering->getValueAtTime(nan), OFX::Exception::Suite);
  EXPECT_THROW(radius->getValueAtTime(nan), OFX::Exception::Suite);
  try {
    center->getValueAtTime(nan);
    ADD_FAILURE() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrValue);
  }
  // The counters stay at 0 for all four parameters, so each typed read makes its own check before
  // calling the host.
  for (const auto& entry : host().params) EXPECT_EQ(entry.second.valueCalls, 0) << entry.first;
}

}  // namespace
