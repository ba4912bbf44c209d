// Vextrel's conversion helper: the native converters alone, without the windowing libraries.
// The program keeps one running as its resident helper, which forks a child for each
// conversion; it also answers one request alone, exactly as `vextrel --conversion-helper
// <request>` does, when the program starts it for a single conversion.
#include <cstdio>

#include "conversion_helper/helper_mode.hpp"
#include "conversion_helper/resident_helper.hpp"

int main(int argc, char** argv) {
  if (vxl::conversion_helper::run_resident_mode(argc, argv)) return 0;
  if (vxl::conversion_helper::run_helper_mode(argc, argv)) return 0;
  std::fputs("vextrel-helper: started by Vextrel for its conversions (--conversion-helper <request>)\n", stderr);
  return 2;
}
