#pragma once
// Whether the web engine should paint on the CPU instead of through GL, and whether it should
// composite its pages at all. Where GL is Mesa's software rasteriser (llvmpipe, softpipe,
// swrast: virtual machines, remote desktops, machines without GPU drivers, Xvfb) the engine's
// GPU painting threads run on it, cost more processor time than painting on the CPU, and the
// rasteriser of Debian 12 faults in them at times, which ends the page. Its compositor runs on
// that rasteriser too even when pages paint on the CPU: it composites the whole window for each
// new picture, however small the change (a step of a spinner), and took about 2.7 s of
// processor time on eight rasteriser threads while a 2.4 s conversion waited for its tool.
// Drawn without compositing, a page repaints only what changed, on the CPU. The choice is made
// once at start, before the first web process starts: it inherits the variable that asks for
// CPU painting, and every web view is built with the compositing chosen.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vxl::shell {

// The variable the web engine reads; a value the user set is never replaced.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// A DRM render node (renderD128, ...) and the kernel driver behind it ("" when unknown).
struct RenderNode {
  std::string name;
  std::string driver;
};

// The render nodes in `dev_dri`, each with its driver as `sys_drm`/<node>/device/driver names it.
std::vector<RenderNode> find_render_nodes(const std::filesystem::path& dev_dri = "/dev/dri",
                                          const std::filesystem::path& sys_drm = "/sys/class/drm");

// What the display's GL (through EGL) renders with.
enum class DisplayGl { Hardware, Software, Missing };

// The reason to paint on the CPU, or none to leave GL painting on. The evidence is cheap first:
// without a render node no GPU driver can serve GL, and a node of a software driver (vgem,
// vkms) serves none either; only where a GPU driver is present is the display's EGL device asked
// (`display_gl`, called at most once), since a driver can be there and still not drive this
// display (a remote desktop's X server, a virtual GPU without 3D).
std::optional<std::string> cpu_painting_reason(const std::vector<RenderNode>& render_nodes,
                                               const std::function<DisplayGl()>& display_gl);

// The web engine's own variables that choose its compositing; where the user set one, the
// program leaves compositing as the engine makes of it.
inline constexpr std::array<const char*, 2> kCompositingVariables{"WEBKIT_FORCE_COMPOSITING_MODE",
                                                                  "WEBKIT_DISABLE_COMPOSITING_MODE"};

// What the program tells the web engine. GL that is software or missing asks for both CPU
// painting and no compositing; a variable the user set for either keeps that half as it is.
struct EnginePainting {
  bool set_cpu_painting = false;  // export kCpuPaintingVariable=1
  bool compositing_off = false;   // build every web view with compositing off
};
EnginePainting engine_painting(bool software_gl, const std::function<bool(const char* variable)>& user_set);

}  // namespace vxl::shell
