// The property-set wrapper's failure mapping and the suite-status rule.

#include <gtest/gtest.h>

#include <new>

#include "fake_host.h"
#include "ofxsException.h"
#include "ofxsPropertySet.h"
#include "ofxsSuites.h"

namespace {

TEST(ThrowSuiteStatusException, RepliesPassMemoryIsBadAllocOthersCarryTheirStatus) {
  for (OfxStatus ok : {kOfxStatOK, kOfxStatReplyYes, kOfxStatReplyNo, kOfxStatReplyDefault}) {
    EXPECT_NO_THROW(OFX::throwSuiteStatusException(ok)) << ok;
  }
  EXPECT_THROW(OFX::throwSuiteStatusException(kOfxStatErrMemory), std::bad_alloc);
  for (OfxStatus bad :
       {kOfxStatFailed, kOfxStatErrFatal, kOfxStatErrUnknown, kOfxStatErrMissingHostFeature,
        kOfxStatErrUnsupported, kOfxStatErrExists, kOfxStatErrBadHandle, kOfxStatErrBadIndex,
        kOfxStatErrValue, kOfxStatErrImageFormat}) {
    // Caught by hand because the status inside the exception is checked too, which EXPECT_THROW
    // alone cannot do. ADD_FAILURE is needed since a call that returns normally would otherwise
    // pass unnoticed.
    try {
      OFX::throwSuiteStatusException(bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), bad);
    }
  }
}

class PropertySetTest : public FakeHostTest {
 protected:
  // Must stay declared before props: members are initialized in declaration order, and props takes
  // its handle from set.
  fake::PropSet set;
  OFX::PropertySet props{set.handle()};
};

TEST_F(PropertySetTest, RefusedWriteRaisesTheFailureOfTheHostsAnswer) {
  set.refuseWrite["p"] = kOfxStatErrUnknown;
  EXPECT_THROW(props.propSetInt("p", 1), OFX::Exception::PropertyUnknownToHost);
  set.refuseWrite["p"] = kOfxStatErrValue;
  EXPECT_THROW(props.propSetString("p", "x"), OFX::Exception::PropertyValueIllegalToHost);
  // Statuses without an exception type of their own arrive as Suite, with the host's code kept in
  // status().
  for (OfxStatus other : {kOfxStatErrBadIndex, kOfxStatErrBadHandle, kOfxStatErrFatal}) {
    set.refuseWrite["p"] = other;
    try {
      props.propSetDouble("p", 1.0);
      ADD_FAILURE() << "no exception for " << other;
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), other);
    }
  }
}

TEST_F(PropertySetTest, MayFailCallsSwallowTheRefusal) {
  set.refuseWrite["p"] = kOfxStatErrUnknown;
  EXPECT_NO_THROW(props.propSetString("p", "x", 0, false));
  // An empty write log shows that the value was refused, so the silence above comes from the false
  // argument and not from a write that succeeded.
  EXPECT_TRUE(set.writes.empty());
  // With failures muted, a read of an absent property gives the zero value of its type.
  EXPECT_EQ(props.propGetInt("missing", 0, false), 0);
  EXPECT_EQ(props.propGetString("missing", 0, false), "");
  EXPECT_EQ(props.propGetPointer("missing", 0, false), nullptr);
  EXPECT_EQ(props.propGetDimension("missing", false), 0);
}

TEST_F(PropertySetTest, ReadsAndProbes) {
  set.strings("s", {"a", "b"}).ints("i", {3, 4}).doubles("d", {0.5});
  EXPECT_EQ(props.propGetString("s", 1), "b");
  EXPECT_EQ(props.propGetInt("i", 1), 4);
  EXPECT_EQ(props.propGetDouble("d"), 0.5);
  EXPECT_EQ(props.propGetDimension("s"), 2);
  // "i" holds two values, so index 2 is one past the end.
  EXPECT_THROW(props.propGetInt("i", 2), OFX::Exception::Suite);
  // A property read as the wrong type is reported like an unknown name.
  EXPECT_THROW(props.propGetInt("s"), OFX::Exception::PropertyUnknownToHost);
  // A property of dimension 0 still exists; an absent one does not.
  set.strings("empty", {});
  EXPECT_TRUE(props.propExists("empty"));
  EXPECT_FALSE(props.propExists("absent"));
}

TEST_F(PropertySetTest, AppendWritesAtTheCurrentLength) {
  set.strings("list", {"first"});
  props.propAppendString("list", "second");
  props.propAppendString("list", "third");
  // ASSERT rather than EXPECT, because strings[2] below would be out of bounds in a shorter list.
  ASSERT_EQ(set.at("list").strings.size(), 3u);
  EXPECT_EQ(set.at("list").strings[2], "third");
}

TEST(PropertySetWithoutSuite, AnswersHostInadequateInsteadOfCrashing) {
  // The test means something only while no suite is set, so it stops here otherwise.
  ASSERT_EQ(OFX::Private::gPropSuite, nullptr);
  OFX::PropertySet props(nullptr);
  EXPECT_THROW(props.propGetInt("x"), OFX::Exception::HostInadequate);
  // Passing false does not mute a missing suite, unlike a host's refusal.
  EXPECT_THROW(props.propSetInt("x", 1, 0, false), OFX::Exception::HostInadequate);
}

}  // namespace
