/*
 * Parses and orders plain three-part versions. parse_semver cuts at the first two dots and lets
 * number judge each piece, so suffixes and extra parts make the whole text invalid.
 */
#include "shell/components/semver.hpp"

#include <charconv>

namespace vxl::shell {

namespace {

std::optional<std::uint64_t> number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  for (char c : part)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // The digits are checked already, so what can still fail is the range: 18446744073709551616 is
  // one too large and gives none instead of wrapping.
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return Semver{*major, *minor, *patch};
}

// The first part that differs decides, by number and not by text: 1.10.0 comes after 1.9.9.
std::strong_ordering compare_semver(const Semver& left, const Semver& right) {
  if (auto c = left.major <=> right.major; c != 0) return c;
  if (auto c = left.minor <=> right.minor; c != 0) return c;
  return left.patch <=> right.patch;
}

}  // namespace vxl::shell
