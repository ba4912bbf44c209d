#include "app/startup.hpp"

namespace vxl::app {

int app_main(int, char**) { return 0; }

}  // namespace vxl::app
