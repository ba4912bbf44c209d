#include "conversion_helper/helper_parent.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "conversion_files/path_rules.hpp"
#include "conversion_files/random_names.hpp"
#include "conversion_files/temp_files.hpp"
#include "conversion_helper/helper_request.hpp"
#include "conversion_helper/resident_helper.hpp"
#include "conversion_helper/result_line.hpp"
#include "conversion_jobs/output_stream.hpp"
#include "conversion_jobs/processes.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_jobs/tool_limits.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "platform/resource_limits.hpp"
#include "platform/source_files.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

namespace files = conversion_files;

namespace {

// Removes the helper folder with everything in it however the run ends; a failure to remove
// is not reported.
class HelperFolder {
 public:
  explicit HelperFolder(std::string path) : m_path(std::move(path)) {}
  HelperFolder(const HelperFolder&) = delete;
  HelperFolder& operator=(const HelperFolder&) = delete;
  ~HelperFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

Result<std::string> own_executable() {
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return std::unexpected(platform::os_error_text(errno));
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

// The child's allocator backs its large buffers (a page-sized raster is megabytes) with huge
// pages where the system offers them on request: a fresh process otherwise takes a page fault
// for every 4 KiB it first touches, which costs more than the tracing itself. Tunables the
// user set stay, ahead of this one.
std::string allocator_tunables() {
  constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=1";
  const char* inherited = std::getenv("GLIBC_TUNABLES");
  if (!inherited || !*inherited) return std::string(kHugePages);
  std::string tunables(inherited);
  if (tunables.find("glibc.malloc.hugetlb=") != std::string::npos) return tunables;
  return tunables + ":" + std::string(kHugePages);
}

// Compact, keys in ascending byte order, as the child's reader expects.
std::string request_text(const Json& request) {
  auto text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
  return nlohmann::json::parse(text).dump();
}

// The archive a comic child reports must be a plain converter-owned file directly in its own
// folder: a path anywhere else (a confused or hostile child) is never moved.
bool is_child_archive(const std::string& path, const std::string& helper_folder) {
  auto parent = platform::parent_of(path);
  auto name = platform::file_name(path);
  if (!parent || parent->empty() || !name || !name->starts_with(files::kOwnedPrefix)) return false;
  auto resolved_parent = files::canonical(std::string(*parent));
  auto resolved_folder = files::canonical(helper_folder);
  if (!resolved_parent || !resolved_folder || !platform::same_path(*resolved_parent, *resolved_folder)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<Json> take_comic_result(Json value, const Json& request, const std::string& helper_folder,
                               const std::string& label, const std::string& id) {
  const Json* reported = value.is_object() && value.contains("tempFilePath") ? &value["tempFilePath"] : nullptr;
  if (!reported || !reported->is_string() || !is_child_archive(reported->get<std::string>(), helper_folder))
    return std::unexpected(std::string("Comic helper returned no output"));
  auto format = request.is_object() && request.contains("format") ? request["format"] : Json();
  if (!format.is_string()) return std::unexpected(std::string("Missing comic format"));
  // The extension goes into a file name here, so only the two known formats pass.
  auto ext = format.get<std::string>();
  if (ext != "cbz" && ext != "cbt") return std::unexpected(std::string("Unsupported native comic output"));
  auto destination =
      platform::join_path(platform::temp_dir(), std::string(files::kOwnedPrefix) + files::random_uuid() + "." + ext);
  if (std::rename(reported->get<std::string>().c_str(), destination.c_str()) != 0)
    return std::unexpected(platform::os_error_text(errno));
  VXL_TRY(conversion_jobs::track_conversion_path(label, id, destination));
  files::record_window_temp_file(label, destination);
  value["tempFilePath"] = destination;
  return value;
}

// Every text of the request: the paths the helper is to read are among them.
void collect_texts(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_structured()) {
    for (const auto& item : value) collect_texts(item, out);
  }
}

}  // namespace

std::string helper_program_beside(const std::string& executable) {
  auto folder = platform::parent_of(executable);
  if (!folder || folder->empty()) return executable;
  auto helper = platform::join_path(std::string(*folder), std::string(kHelperProgramName));
  struct stat st {};
  if (::stat(helper.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(helper.c_str(), X_OK) != 0)
    return executable;
  return helper;
}

Result<Json> run_conversion_helper(std::string label, std::string conversion_id, Json request,
                                   const HelperLaunch& launch) {
  std::vector<std::string> texts;
  collect_texts(request, texts);
  VXL_TRY(platform::refuse_special_files(texts));

  auto folder_path = platform::join_path(platform::temp_dir(), std::string(kHelperFolderPrefix) + files::random_uuid());
  if (::mkdir(folder_path.c_str(), 0700) != 0) return std::unexpected(platform::os_error_text(errno));
  HelperFolder folder(std::move(folder_path));

  std::string program = launch.program;
  bool resident = launch.resident;
  if (program.empty()) {
    auto own = VXL_TRY(own_executable());
    program = helper_program_beside(own);
    resident = program != own;
  }
  auto text = request_text(request);
  auto tunables = allocator_tunables();
  auto guard = [&]() -> Result<conversion_jobs::ConversionProcessGuard, conversion_jobs::SpawnFailure> {
    if (resident) {
      auto forked = conversion_jobs::start_conversion_process(
          [&] { return start_through_resident(program, tunables, text, folder.path()); }, label, conversion_id);
      // The job's own refusal (a cancel) stands; a failure of the resident is only a slower start.
      if (forked || !forked.error().system_refused) return forked;
      shell::logger("app_lib::conversion_helper")
          ->info("The resident conversion helper could not start this conversion ({}); starting a helper for it",
                 forked.error().text);
    }
    platform::SpawnOptions command;
    command.program = program;
    command.args = {std::string(kHelperFlag), text};
    command.env = {
        {"TMPDIR", folder.path()}, {"TMP", folder.path()}, {"TEMP", folder.path()}, {"GLIBC_TUNABLES", tunables}};
    command.out = platform::Output::pipe();
    command.err = platform::Output::pipe();
    return conversion_jobs::spawn_conversion_process(command, label, conversion_id);
  }();
  if (!guard) return std::unexpected(guard.error().text);
  // Drained on a thread of its own so the child never stalls on a full pipe; only a child that
  // ran out of memory is told by what it said last.
  auto stderr_reader = conversion_jobs::read_stderr_tail(guard->take_stderr());
  platform::PipeReader::Result errors;
  auto waited = VXL_TRY(conversion_jobs::wait_with_readers(std::move(*guard), &stderr_reader, &errors));
  if (waited.stdout_over_limit)
    return std::unexpected(conversion_jobs::stdout_over_limit_sentence("The native conversion helper"));
  if (waited.status != 0) {
    auto why =
        conversion_jobs::limit_failure("The native conversion helper", {.data_bytes = platform::tool_memory_limit()},
                                       waited.signal, platform::decode_utf8_lossy(errors.bytes));
    return std::unexpected(why ? *why : std::string("Native conversion helper failed"));
  }

  auto value = read_helper_result(waited.stdout_bytes);
  if (!value) return value;
  const Json* kind = request.is_object() && request.contains("kind") ? &request["kind"] : nullptr;
  if (kind && kind->is_string() && kind->get<std::string>() == "comic")
    return take_comic_result(std::move(*value), request, folder.path(), label, conversion_id);
  return value;
}

Result<Json> run_native_helper(std::string label, std::string conversion_id, Json request, const HelperLaunch& launch) {
  try {
    return run_conversion_helper(std::move(label), std::move(conversion_id), std::move(request), launch);
  } catch (const std::exception& error) {
    return std::unexpected("Native conversion helper task failed: " + std::string(error.what()));
  }
}

}  // namespace vxl::conversion_helper
