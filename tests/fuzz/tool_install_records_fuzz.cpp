// libFuzzer target: the strict record readers (catalogue, receipt, ownership record). Whatever
// the bytes, a reader answers a record or one sentence; a catalogue that reads is written back
// to bytes that read to the same values and write to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tool_install/catalogue.hpp"
#include "tool_install/receipts.hpp"
#include "tool_install/vendor_folders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace vxl::tool_install;
  if (auto manifest = read_manifest(bytes)) {
    auto written = write_manifest(*manifest);
    auto again = read_manifest(written);
    if (!again || !(*again == *manifest) || write_manifest(*again) != written) std::abort();
  } else if (manifest.error().empty()) {
    std::abort();
  }
  if (auto receipt = parse_receipt(bytes)) {
    if (parse_receipt(receipt_text(*receipt)) != receipt) std::abort();
  }
  if (auto record = parse_ownership_record(bytes)) {
    if (parse_ownership_record(ownership_text(*record)) != record) std::abort();
  }
  return 0;
}
