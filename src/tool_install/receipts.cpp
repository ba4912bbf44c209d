#include "tool_install/receipts.hpp"

namespace vxl::tool_install {

std::optional<Receipt> read_receipt(std::string_view) { return std::nullopt; }

std::optional<std::string> find_vendor_install(const std::string&, const Receipt&) { return std::nullopt; }

}  // namespace vxl::tool_install
