// The helper child with the real converters, for the comic command's suite: the command starts
// this program in place of the whole converter.
#include "conversion_helper/helper_mode.hpp"
#include "conversion_helper/resident_helper.hpp"

int main(int argc, char** argv) {
  if (vxl::conversion_helper::run_resident_mode(argc, argv)) return 0;
  return vxl::conversion_helper::run_helper_mode(argc, argv) ? 0 : 2;
}
