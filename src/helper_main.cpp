// Vextrel's conversion helper: the native converters alone, without the windowing libraries,
// so that the program can start one for every conversion at little cost. It answers exactly
// what `vextrel --conversion-helper <request>` answers.
#include <cstdio>

#include "conversion_helper/helper_mode.hpp"

int main(int argc, char** argv) {
  if (vxl::conversion_helper::run_helper_mode(argc, argv)) return 0;
  std::fputs("vextrel-helper: started by Vextrel for one conversion (--conversion-helper <request>)\n", stderr);
  return 2;
}
