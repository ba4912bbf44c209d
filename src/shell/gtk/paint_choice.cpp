/*
 * Chooses how the web engine paints by combining the render nodes, an EGL probe of GDK's display
 * and the environment variables the user set. choose_engine_painting hands the probe over as a
 * callback, turns the resulting reason into a painting choice, and passes that on through the
 * process environment and its return value. The probe borrows GDK's native connection through a
 * scoped EGL display, whose destructor ends it once the question is answered.
 */
#include "shell/gtk/paint_choice.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "shell/cpu_painting.hpp"
#include "shell/log.hpp"

namespace vxl::shell {

namespace {

// The EGL display of GDK's own connection, terminated when it goes.
class EglDisplay {
 public:
  // On a display that is neither X11 nor Wayland the member stays EGL_NO_DISPLAY, which
  // ask_display_gl reports as Missing.
  explicit EglDisplay(GdkDisplay* display) {
    if (GDK_IS_X11_DISPLAY(display)) {
      m_display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
    } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
      m_display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
    }
    // A display that will not initialise is forgotten, so callers see one failure value and the
    // destructor has nothing to terminate.
    if (m_display != EGL_NO_DISPLAY && !eglInitialize(m_display, nullptr, nullptr)) m_display = EGL_NO_DISPLAY;
  }
  ~EglDisplay() {
    if (m_display != EGL_NO_DISPLAY) eglTerminate(m_display);
  }
  // A copy would terminate the same display twice.
  EglDisplay(const EglDisplay&) = delete;
  EglDisplay& operator=(const EglDisplay&) = delete;

  EGLDisplay get() const { return m_display; }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
};

// Asks the display's EGL device whether it is Mesa's software device. No GL context is made:
// the device query needs only an initialised display.
DisplayGl ask_display_gl(GdkDisplay* display) {
  EglDisplay egl(display);
  if (egl.get() == EGL_NO_DISPLAY) return DisplayGl::Missing;
  auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLAttrib device = 0;
  // Without the device query nothing says software: GL painting stays.
  if (!query_display || !query_device || !query_display(egl.get(), EGL_DEVICE_EXT, &device) || device == 0)
    return DisplayGl::Hardware;
  // The extension string may be null, which counts as hardware like the failed queries above.
  const char* extensions = query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
  if (extensions && std::string_view(extensions).find("EGL_MESA_device_software") != std::string_view::npos)
    return DisplayGl::Software;
  return DisplayGl::Hardware;
}

}  // namespace

bool choose_engine_painting(GdkDisplay* display) {
  auto log = logger("shell::gtk");
  auto started = std::chrono::steady_clock::now();
  auto reason = cpu_painting_reason(find_render_nodes(), [display] { return ask_display_gl(display); });
  auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Only presence counts here: a variable set to an empty string still counts as set.
  auto painting =
      engine_painting(reason.has_value(), [](const char* variable) { return std::getenv(variable) != nullptr; });

  // This check must come before setenv, or the value written below would be logged as the user's
  // own.
  if (const char* given = std::getenv(kCpuPaintingVariable)) {
    log->info("The web engine paints as {}={} asks", kCpuPaintingVariable, given);
  } else if (painting.set_cpu_painting) {
    // Before any web process exists: each one inherits the variable.
    setenv(kCpuPaintingVariable, "1", 0);
    log->info("The web engine paints on the CPU: {} (chosen in {:.2f} ms)", *reason, took);
  } else {
    log->info("The web engine paints through GL (chosen in {:.2f} ms)", took);
  }
  // Logging only: the choice was made above.
  for (const char* variable : kCompositingVariables) {
    if (const char* given = std::getenv(variable))
      log->info("The web engine composites as {}={} asks", variable, given);
  }
  if (painting.compositing_off) log->info("The web engine draws its pages without compositing them: {}", *reason);
  return !painting.compositing_off;
}

}  // namespace vxl::shell
