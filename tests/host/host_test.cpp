// The host record a plug-in receives: its property set and the suites fetchSuite offers.
#include <cstdint>

#include "scripted_fixture.h"

namespace host_test {
namespace {

// Asks for every listed name and version twice. A suite is looked up by both together: the message
// suite is offered at versions 1 and 2 but not 3, the property suite at 1 but not 2.
TEST(HostRecord, FetchSuiteOffersEachSuiteOnceAndNothingElse) {
  Host host;
  OfxHost* record = host.ofxHost();
  // The record's host field is the handle of the host's own property set, and it is what a plug-in
  // passes back as the first argument of fetchSuite.
  ASSERT_EQ(record->host, host.properties().handle());
  struct Case {
    const char* name;
    int version;
    bool offered;
  };
  const Case cases[] = {
      {kOfxPropertySuite, 1, true}, {kOfxImageEffectSuite, 1, true}, {kOfxParameterSuite, 1, true},
      {kOfxMemorySuite, 1, true},   {kOfxMultiThreadSuite, 1, true}, {kOfxMessageSuite, 1, true},
      {kOfxMessageSuite, 2, true},  {kOfxInteractSuite, 1, true},    {kOfxPropertySuite, 2, false},
      {kOfxMessageSuite, 3, false}, {"OfxProgressSuite", 1, false},  {"", 1, false},
  };
  for (const Case& c : cases) {
    const void* suite = record->fetchSuite(record->host, c.name, c.version);
    EXPECT_EQ(suite != nullptr, c.offered) << c.name << " v" << c.version;
    // An offered suite must come back at the same address each time; for a row that is not offered
    // this compares null with null.
    EXPECT_EQ(suite, record->fetchSuite(record->host, c.name, c.version)) << "same table again";
  }
  EXPECT_EQ(record->fetchSuite(record->host, nullptr, 1), nullptr);
  // The two message versions are separate tables, so a request for one must not be answered with
  // the other.
  EXPECT_NE(record->fetchSuite(record->host, kOfxMessageSuite, 1),
            record->fetchSuite(record->host, kOfxMessageSuite, 2));
}

TEST(HostRecord, MissingSuitesAreNotOffered) {
  HostSettings settings;
  // Suites are withheld by name and the settings go in at construction. The property suite is
  // asked for as well, to show that the rest stay on offer.
  settings.missingSuites = {kOfxMultiThreadSuite, kOfxInteractSuite};
  Host host(settings);
  EXPECT_EQ(host.fetchSuite(kOfxMultiThreadSuite, 1), nullptr);
  EXPECT_EQ(host.fetchSuite(kOfxInteractSuite, 1), nullptr);
  EXPECT_NE(host.fetchSuite(kOfxPropertySuite, 1), nullptr);
}

// Both hosts are alive here, so the second handle is a valid one that merely belongs to another
// host. It is refused just as null is.
TEST(HostRecord, FetchSuiteAnswersOnlyForItsOwnHost) {
  Host first, second;
  OfxHost* record = first.ofxHost();
  EXPECT_EQ(record->fetchSuite(second.properties().handle(), kOfxPropertySuite, 1), nullptr);
  EXPECT_EQ(record->fetchSuite(nullptr, kOfxPropertySuite, 1), nullptr);
}

// multiThreadNumCPUs takes no host argument, so the table it is called through has to tell the
// hosts apart. With both alive, one shared table could not answer 2 through one and 5 through the
// other.
TEST(HostRecord, EachHostsThreadSuiteReportsItsOwnCPUs) {
  HostSettings two, five;
  two.numCPUs = 2;
  five.numCPUs = 5;
  Host a(two), b(five);
  unsigned n = 0;
  static_cast<const OfxMultiThreadSuiteV1*>(a.fetchSuite(kOfxMultiThreadSuite, 1))
      ->multiThreadNumCPUs(&n);
  EXPECT_EQ(n, 2u);
  static_cast<const OfxMultiThreadSuiteV1*>(b.fetchSuite(kOfxMultiThreadSuite, 1))
      ->multiThreadNumCPUs(&n);
  EXPECT_EQ(n, 5u);
}

TEST(HostRecord, HostPropertiesFollowTheSettings) {
  for (bool on : {false, true}) {
    HostSettings settings;
    settings.supportsOverlays = on;
    // The two settings are given opposite values, so a host that mixed up the properties would
    // fail on both passes.
    settings.supportsCustomInteract = !on;
    Host host(settings);
    const PropertySet& p = host.properties();
    EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsOverlays), on ? 1 : 0);
    EXPECT_EQ(p.getInt(kOfxParamHostPropSupportsCustomInteract), on ? 0 : 1);
    EXPECT_EQ(p.getString(kOfxPropType), kOfxTypeImageEffectHost);
    EXPECT_GT(p.dimension(kOfxImageEffectPropSupportedContexts), 0);
  }
}

class HostGivenTest : public ScriptedPluginTest {};

TEST_F(HostGivenTest, SetHostHandsOverThisHostsRecordAndActionsFollowTheOrder) {
  start();
  EXPECT_EQ(script.hostGiven(), host->ofxHost());
  EXPECT_EQ(script.received(), (std::vector<std::string>{kOfxActionLoad, kOfxActionDescribe,
                                                         kOfxImageEffectActionDescribeInContext}));
  // No instance is alive, so destroying the plug-in object sends the unload action at once; the
  // script belongs to the fixture and can still be read afterwards.
  plugin.reset();
  EXPECT_EQ(script.received().back(), kOfxActionUnload);
}

// Four messages are sent and two are counted. The unknown type and the false handle are refused
// and leave no trace in the counters; of the two accepted, only the one sent with the instance's
// handle is counted for the instance.
TEST_F(HostGivenTest, MessagesAreCountedForTheHostAndTheInstance) {
  start();
  auto instance = makeInstance();
  EXPECT_EQ(
      suites->message->message(instance->handle(), kOfxMessageError, "id1", "%d of %s", 3, "four"),
      kOfxStatOK);
  // A null handle is accepted and counts for the host alone; a question is answered with yes.
  EXPECT_EQ(suites->message->message(nullptr, kOfxMessageQuestion, "id2", "go?"), kOfxStatReplyYes);
  EXPECT_EQ(suites->message->message(nullptr, "OfxMessageShout", "id3", "loud"), kOfxStatErrValue);
  // A non-null address that is no handle of the host, unlike the null above, must be refused.
  int notAHandle = 0;
  EXPECT_EQ(suites->message->message(&notAHandle, kOfxMessageLog, "id4", "x"),
            kOfxStatErrBadHandle);
  ASSERT_EQ(host->counters().messages.size(), 2u);
  auto mine = instance->counters().messages;
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].text, "3 of four");
  EXPECT_EQ(mine[0].type, kOfxMessageError);
}

TEST(MemorySuite, FreesOnlyWhatItAllocated) {
  Host host;
  auto memory = static_cast<const OfxMemorySuiteV1*>(host.fetchSuite(kOfxMemorySuite, 1));
  void* block = nullptr;
  ASSERT_EQ(memory->memoryAlloc(nullptr, 64, &block), kOfxStatOK);
  ASSERT_NE(block, nullptr);
  int local = 0;
  // The host has to recognise its own blocks: the address of a local variable gets a status and is
  // not released.
  EXPECT_EQ(memory->memoryFree(&local), kOfxStatErrBadHandle);
  EXPECT_EQ(memory->memoryFree(block), kOfxStatOK);
  EXPECT_EQ(memory->memoryFree(block), kOfxStatErrBadHandle);  // not twice
}

// A plug-in may ask for any size: one that no memory holds is answered kOfxStatErrMemory, with
// no handle, and never as an exception thrown into the plug-in.
TEST(ImageMemorySuite, ASizeNoMemoryHoldsIsAnsweredOutOfMemory) {
  Host host;
  auto effect = static_cast<const OfxImageEffectSuiteV1*>(host.fetchSuite(kOfxImageEffectSuite, 1));
  // On a 64-bit platform the second size is 2^63, one byte more than the largest object the
  // address space can index.
  for (const std::size_t size : {SIZE_MAX, SIZE_MAX / 2 + 1}) {
    OfxImageMemoryHandle handle = nullptr;
    EXPECT_EQ(effect->imageMemoryAlloc(nullptr, size, &handle), kOfxStatErrMemory) << size;
    EXPECT_EQ(handle, nullptr) << size;
  }
  // The same host still serves an ordinary request after the refusals.
  OfxImageMemoryHandle handle = nullptr;
  ASSERT_EQ(effect->imageMemoryAlloc(nullptr, 64, &handle), kOfxStatOK);
  EXPECT_EQ(effect->imageMemoryFree(handle), kOfxStatOK);
}

}  // namespace
}  // namespace host_test
