// Vextrel: the process entry.
#include "app/startup.hpp"

int main(int argc, char** argv) { return vxl::app::app_main(argc, argv); }
