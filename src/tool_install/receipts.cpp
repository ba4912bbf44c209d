/*
 * Stores and reads back one JSON receipt per tool, and formats time stamps as text. Writing goes
 * from receipt_text through replace_file; reading goes from the file through parse_receipt, which
 * relies on the strict reader. Both directions build the path from the tool id, so both check the
 * id before touching the disk. They treat trouble differently: write_receipt returns an error
 * text, while read_receipt turns every failure it meets into no receipt.
 */
#include "tool_install/receipts.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <filesystem>

#include "platform/path_names.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/strict_json.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

// A receipt file is named by the tool id, so only a plain name may become one.
bool plain_file_name(std::string_view name) {
  // A slash would lead out of the receipts folder, and a zero byte would cut the path short once
  // it reaches the system as a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> receipts_dir() {
  auto tools = tools_folder();
  if (!tools) return std::nullopt;
  return platform::join_path(*tools, "receipts");
}

Result<Receipt> parse_receipt(std::string_view text) {
  Receipt r;
  // Each field writes straight into r, so r has to outlive the array. The order matters too: a
  // receipt in array form is matched to the fields by position.
  const std::array fields{strict::string_field("tool", r.tool),
                          strict::string_field("version", r.version),
                          strict::string_field("bundle", r.bundle),
                          strict::string_field("asset", r.asset),
                          strict::string_field("sha256", r.sha256),
                          strict::string_field("bin", r.bin),
                          strict::string_field("installedAt", r.installed_at)};
  VXL_TRY(strict::read_document(text, "Receipt", fields));
  return r;
}

std::optional<Receipt> read_receipt(std::string_view tool_id) {
  auto folder = receipts_dir();
  if (!folder || !plain_file_name(tool_id)) return std::nullopt;
  // The id "magick" is looked for as "magick.json", the same name write_receipt gives it.
  auto text = read_whole_file(platform::join_path(*folder, std::string(tool_id) + ".json"));
  if (!text) return std::nullopt;
  auto receipt = parse_receipt(*text);
  if (!receipt) return std::nullopt;
  return std::move(*receipt);
}

std::string receipt_text(const Receipt& r) {
  // These keys must match those in parse_receipt, which requires all seven; a renamed key would
  // make new receipts unreadable.
  const std::array<std::pair<std::string_view, const std::string*>, 7> members{{{"tool", &r.tool},
                                                                                {"version", &r.version},
                                                                                {"bundle", &r.bundle},
                                                                                {"asset", &r.asset},
                                                                                {"sha256", &r.sha256},
                                                                                {"bin", &r.bin},
                                                                                {"installedAt", &r.installed_at}}};
  std::string out = "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += "  ";
    strict::append_quoted(out, members[i].first);
    out += ": ";
    strict::append_quoted(out, *members[i].second);
    // The last member gets no comma, because the strict reader refuses a trailing one.
    out += i + 1 < members.size() ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

Result<void> write_receipt(const Receipt& receipt) {
  auto folder = receipts_dir();
  if (!folder) return std::unexpected(std::string("No home folder"));
  if (!plain_file_name(receipt.tool)) return std::unexpected(fmt::format("Invalid tool id {}", receipt.tool));
  std::error_code error;
  // A folder that already exists is no error here, and the error_code form reports failure without
  // throwing.
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(fmt::format("{} (os error {})", error.message(), error.value()));
  auto final_path = platform::join_path(*folder, receipt.tool + ".json");
  return replace_file(final_path, receipt_text(receipt));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  auto since = when.time_since_epoch();
  // floor rounds towards the past, so the remainder is never negative. Half a second before the
  // epoch gives second -1 and 500000000 nanoseconds.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  std::string fraction;
  if (nanos != 0) {
    // The coarsest unit that divides evenly sets the digits: 120000000 ns gives ".120", 1500000 ns
    // gives ".001500" and 1 ns gives ".000000001".
    if (nanos % 1000000 == 0) {
      fraction = fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      fraction = fmt::format(".{:06}", nanos / 1000);
    } else {
      fraction = fmt::format(".{:09}", nanos);
    }
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
}

}  // namespace vxl::tool_install
