// Create instance on a host that cannot hand over one of the clips or parameters the instance
// fetches: the action fails with the status derived from the host's answer, the handle is left
// without an instance, and the plug-in goes on making healthy instances.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"

namespace recurva_test {
namespace {

using recurva::host::ActionArguments;
using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::Image;
using recurva::host::Instance;
using recurva::host::InstanceOptions;
using recurva::host::RenderRequest;

// One clip or parameter the instance fetches by name at creation.
struct Fetched {
  std::string name;
  bool isClip;
};

void PrintTo(const Fetched& f, std::ostream* os) { *os << f.name; }

std::vector<Fetched> everythingFetched() {
  std::vector<Fetched> fetched = {{"Output", true}, {"Source", true}};
  for (const auto& p : expectedParams()) fetched.push_back({p.name, false});
  return fetched;
}

// How the host refuses, and what create-instance answers then: the support layer raises the
// host's status as a suite failure, kOfxStatErrMemory as an out-of-memory exception, and the
// dispatch turns each back into its status.
struct Refusal {
  const char* name;
  OfxStatus refused;
  OfxStatus expected;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const Refusal kRefusals[] = {
    {"Unknown", kOfxStatErrUnknown, kOfxStatErrUnknown},
    {"BadHandle", kOfxStatErrBadHandle, kOfxStatErrBadHandle},
    {"Value", kOfxStatErrValue, kOfxStatErrValue},
    {"OutOfMemory", kOfxStatErrMemory, kOfxStatErrMemory},
};

constexpr OfxRectI kWindow{0, 0, 4, 4};

class RefusedHandleAtCreation : public ::testing::TestWithParam<std::tuple<Fetched, Refusal>> {};

TEST_P(RefusedHandleAtCreation, FailsWithTheDerivedStatusAndLeavesNoInstance) {
  const auto& [fetched, refusal] = GetParam();
  LoadedBundle bundle = openBundle({}, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeInContextStatus, kOfxStatOK);

  InstanceOptions options;
  auto& refused = fetched.isClip ? options.refusedClipHandles : options.refusedParamHandles;
  refused[fetched.name] = refusal.refused;
  Instance failed(*bundle.plugin, options);
  EXPECT_EQ(failed.create(), refusal.expected);
  // The partly built instance is gone from the handle, so instance actions find nothing.
  EXPECT_EQ(failed.properties().getPointer(kOfxPropInstanceData), nullptr);
  ActionArguments render;
  render.renderWindow = kWindow;
  EXPECT_EQ(failed.runAction(kOfxImageEffectActionRender, render).status, kOfxStatErrBadHandle);

  // The failure spoiled nothing the plug-in shares between its instances.
  Instance healthy(*bundle.plugin);
  ASSERT_EQ(healthy.create(), kOfxStatOK);
  healthy.connectSource(Image(BitDepth::Byte, Components::RGBA, kWindow));
  RenderRequest request;
  request.window = kWindow;
  EXPECT_EQ(healthy.render(request), kOfxStatOK);
}

INSTANTIATE_TEST_SUITE_P(Hosts, RefusedHandleAtCreation,
                         ::testing::Combine(::testing::ValuesIn(everythingFetched()),
                                            ::testing::ValuesIn(kRefusals)),
                         [](const ::testing::TestParamInfo<std::tuple<Fetched, Refusal>>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace recurva_test
