// The web engine paints on the CPU and draws its pages without compositing where GL is software
// or missing, judged from the render nodes first and from the display's EGL device only where a
// GPU driver is present.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "scratch_dir.hpp"
#include "shell/cpu_painting.hpp"

using vxl::shell::cpu_painting_reason;
using vxl::shell::DisplayGl;
using vxl::shell::engine_painting;
using vxl::shell::find_render_nodes;
using vxl::shell::RenderNode;

// Each row gives the nodes, the display's answer and whether a reason for CPU painting must come
// back. No node, or vgem alone, settles it without the display; one node with another driver, even
// an unknown one, makes the display's answer decide.
TEST(CpuPainting, ChoosesFromTheCheapestEvidenceThatDecides) {
  struct Case {
    const char* what;
    std::vector<RenderNode> nodes;
    std::optional<DisplayGl> display;  // none: the display must not be asked
    bool cpu;
  };
  const std::vector<Case> cases{
      {"no render node (a virtual machine without a GPU, this test machine)", {}, std::nullopt, true},
      {"only a virtual GEM node", {{"renderD128", "vgem"}}, std::nullopt, true},
      {"a GPU driving the display", {{"renderD128", "i915"}}, DisplayGl::Hardware, false},
      {"a GPU beside a software node", {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}, DisplayGl::Hardware, false},
      {"a GPU, but the display renders in software (remote desktop)",
       {{"renderD128", "i915"}},
       DisplayGl::Software,
       true},
      {"a virtual GPU without 3D", {{"renderD128", "virtio_gpu"}}, DisplayGl::Software, true},
      {"a node whose driver is unknown, and no GL on the display", {{"renderD128", ""}}, DisplayGl::Missing, true},
  };
  for (const auto& c : cases) {
    int asked = 0;
    // The probe counts its own calls. Its fallback answer serves the rows that must not ask, where
    // a call still shows up as a count of 1 instead of 0.
    auto reason = cpu_painting_reason(c.nodes, [&] {
      ++asked;
      return c.display.value_or(DisplayGl::Hardware);
    });
    EXPECT_EQ(reason.has_value(), c.cpu) << c.what;
    EXPECT_EQ(asked, c.display ? 1 : 0) << c.what << ": the display is asked only where the nodes cannot decide";
  }
}

TEST(CpuPainting, FindsRenderNodesAndTheirDrivers) {
  vxl::test::ScratchDir root;
  namespace fs = std::filesystem;
  fs::create_directories(root / "dev/dri");
  // renderD129 is created before renderD128, and a directory listing has no order of its own, so
  // the indexed checks below hold only if the result is sorted by name.
  for (const char* name : {"card0", "renderD129", "renderD128"}) root.write(std::string("dev/dri/") + name, "");
  fs::create_directories(root / "sys/bus/pci/drivers/i915");
  fs::create_directories(root / "sys/class/drm/renderD128/device");
  // The driver's name is the last part of the link's target, so drivers/i915 gives "i915".
  // renderD129 gets no such link.
  fs::create_symlink(root / "sys/bus/pci/drivers/i915", root / "sys/class/drm/renderD128/device/driver");

  auto nodes = find_render_nodes(root / "dev/dri", root / "sys/class/drm");
  // A fatal check, because the lines below index two elements.
  ASSERT_EQ(nodes.size(), 2u) << "card0 is no render node";
  EXPECT_EQ(nodes[0].name, "renderD128");
  EXPECT_EQ(nodes[0].driver, "i915");
  EXPECT_EQ(nodes[1].name, "renderD129");
  EXPECT_EQ(nodes[1].driver, "") << "a node without a driver link stays, with its driver unknown";

  // A missing device folder gives an empty list and no exception, which the decision above takes
  // as a machine without a GPU.
  EXPECT_TRUE(find_render_nodes(root / "no-such-folder", root / "sys/class/drm").empty());
}

// The two results are independent: a CPU painting variable already set leaves only compositing to
// turn off, while either compositing variable leaves compositing to the user but still has CPU
// painting set.
TEST(CpuPainting, SoftwareGlTurnsCompositingOffUnlessTheUserChoseIt) {
  struct Case {
    const char* what;
    bool software_gl;
    std::set<std::string> user_set;
    bool set_cpu_painting;
    bool compositing_off;
  };
  const std::vector<Case> cases{
      {"a GPU: the engine's own choices stay", false, {}, false, false},
      {"a GPU and the user's variables",
       false,
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_DISABLE_COMPOSITING_MODE"},
       false,
       false},
      {"software GL", true, {}, true, true},
      {"software GL, CPU painting asked for already (the suites, a user)",
       true,
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING"},
       false,
       true},
      {"software GL, compositing forced by the user", true, {"WEBKIT_FORCE_COMPOSITING_MODE"}, true, false},
      {"software GL, the engine told by the user to composite nothing",
       true,
       {"WEBKIT_DISABLE_COMPOSITING_MODE"},
       true,
       false},
  };
  for (const auto& c : cases) {
    // The lookup answers from the row, so the variables of the test process play no part. It tells
    // only whether a variable is set, not its value.
    auto painting = engine_painting(c.software_gl, [&](const char* variable) { return c.user_set.contains(variable); });
    EXPECT_EQ(painting.set_cpu_painting, c.set_cpu_painting) << c.what;
    EXPECT_EQ(painting.compositing_off, c.compositing_off) << c.what;
  }
}
