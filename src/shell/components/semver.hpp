#pragma once
// Release versions as the updater compares them: major.minor.patch, plain decimal numbers.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vxl::shell {

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

// None for anything but three dot-separated decimal numbers without a sign or leading zero
// (a lone "0" is fine).
std::optional<Semver> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const Semver& left, const Semver& right);

}  // namespace vxl::shell
