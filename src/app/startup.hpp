#pragma once
// Process entry and desktop start-up.
namespace vxl::app {

// Offers the process to the conversion helper first, then runs the desktop start-up.
int app_main(int argc, char** argv);

}  // namespace vxl::app
