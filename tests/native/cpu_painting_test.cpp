// The web engine paints on the CPU where GL is software or missing, judged from the render nodes
// first and from the display's EGL device only where a GPU driver is present.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "scratch_dir.hpp"
#include "shell/cpu_painting.hpp"

using vxl::shell::cpu_painting_reason;
using vxl::shell::DisplayGl;
using vxl::shell::find_render_nodes;
using vxl::shell::RenderNode;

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
  for (const char* name : {"card0", "renderD129", "renderD128"}) root.write(std::string("dev/dri/") + name, "");
  fs::create_directories(root / "sys/bus/pci/drivers/i915");
  fs::create_directories(root / "sys/class/drm/renderD128/device");
  fs::create_symlink(root / "sys/bus/pci/drivers/i915", root / "sys/class/drm/renderD128/device/driver");

  auto nodes = find_render_nodes(root / "dev/dri", root / "sys/class/drm");
  ASSERT_EQ(nodes.size(), 2u) << "card0 is no render node";
  EXPECT_EQ(nodes[0].name, "renderD128");
  EXPECT_EQ(nodes[0].driver, "i915");
  EXPECT_EQ(nodes[1].name, "renderD129");
  EXPECT_EQ(nodes[1].driver, "") << "a node without a driver link stays, with its driver unknown";

  EXPECT_TRUE(find_render_nodes(root / "no-such-folder", root / "sys/class/drm").empty());
}
