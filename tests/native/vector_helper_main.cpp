// The helper child with the real converters, as the program runs it, for the command suite.
#include "conversion_helper/helper_mode.hpp"
#include "conversion_helper/resident_helper.hpp"

int main(int argc, char** argv) {
  if (vxl::conversion_helper::run_resident_mode(argc, argv)) return 0;
  return vxl::conversion_helper::run_helper_mode(argc, argv) ? 0 : 2;
}
