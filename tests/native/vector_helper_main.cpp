// The helper child with the real converters, as the program runs it, for the command suite.
#include "conversion_helper/helper_mode.hpp"

int main(int argc, char** argv) { return vxl::conversion_helper::run_helper_mode(argc, argv) ? 0 : 2; }
