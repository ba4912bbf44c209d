#pragma once
// The web engine's painting, chosen once GTK has opened its display and before the first web
// process starts (see shell/cpu_painting.hpp for why and from what evidence).
typedef struct _GdkDisplay GdkDisplay;

namespace vxl::shell {

// Sets the web engine's CPU painting variable where GL is software or missing, unless the user
// set it, and answers whether web views composite (not there, unless the user set one of the
// engine's compositing variables); logs the choice. Main thread, before any web view exists.
bool choose_engine_painting(GdkDisplay* display);

}  // namespace vxl::shell
