// libFuzzer target: a store file as found on disk at start-up. Whatever it holds, opening the
// store answers (its values or the defaults, the file kept aside when unreadable) and every
// value read back can be copied and printed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/components/store.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

const std::string& folder() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxl-store-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = folder() + "/settings.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  {
    Stores stores(folder(), nullptr);
    StoreOptions options;
    options.defaults = Json{{"theme", "light"}};
    auto store = stores.open("settings.json", options);
    if (!store) std::abort();
    for (const auto& key : (*store)->keys()) {
      auto value = (*store)->get(key);
      if (!value) std::abort();
      (void)value->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  std::remove(file.c_str());
  std::remove((file + ".corrupt").c_str());
  return 0;
}
