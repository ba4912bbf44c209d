#include "conversion_jobs/commands.hpp"

#include "conversion_jobs/local_tool.hpp"
#include "conversion_jobs/platform_commands.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_jobs/tex.hpp"
#include "conversion_jobs/tool_checks.hpp"
#include "shell/try.hpp"

namespace vxl::conversion_jobs {

namespace {

using shell::Call;
using shell::CommandResult;
using shell::Mode;

CommandResult null_or(const Done& done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

CommandResult text_or(const std::expected<std::string, std::string>& text) {
  if (!text) return std::unexpected(text.error());
  return Json(*text);
}

}  // namespace

void register_conversion_jobs_commands(shell::CommandTable& table) {
  table.add("begin_conversion", Mode::Sync, [](Call& call) -> CommandResult {
    auto id = VXL_TRY(call.text("conversionId"));
    return null_or(begin_conversion(call.label(), id));
  });
  table.add("finish_conversion", Mode::Sync, [](Call& call) -> CommandResult {
    auto id = VXL_TRY(call.text("conversionId"));
    return null_or(finish_conversion(call.label(), id));
  });
  // Asynchronous: a cancel waits for each process tree to be signalled.
  table.add("cancel_conversion", Mode::Async, [](Call& call) -> CommandResult {
    auto id = VXL_TRY(call.text("conversionId"));
    return null_or(cancel_conversion_jobs(call.label(), id));
  });
  table.add("call_local_tool", Mode::Async, [](Call& call) -> CommandResult {
    LocalToolRequest request;
    request.tool = VXL_TRY(call.text("tool"));
    request.args = VXL_TRY(call.texts("args"));
    request.manual_tool_path = VXL_TRY(call.text("manualToolPath"));
    request.working_dir = VXL_TRY(call.optional_text("workingDir"));
    request.conversion_id = VXL_TRY(call.optional_text("conversionId"));
    return text_or(run_local_tool(call.app(), call.label(), std::move(request)));
  });
  table.add("check_ffmpeg_and_pandoc", Mode::Sync, [](Call&) -> CommandResult { return text_or(check_ffmpeg_and_pandoc()); });
  table.add("check_libreoffice", Mode::Sync, [](Call&) -> CommandResult { return text_or(check_libreoffice()); });
  table.add("check_tex", Mode::Sync, [](Call&) -> CommandResult { return text_or(check_tex()); });
  table.add("render_pdf_pages", Mode::Async, [](Call& call) -> CommandResult {
    (void)VXL_TRY(call.optional_text("conversionId"));
    (void)VXL_TRY(call.text("filePath"));
    auto scale = VXL_TRY(call.optional_number("scale"));
    (void)VXL_TRY(call.optional_count("page"));
    (void)VXL_TRY(call.optional_boolean("transparent"));
    return std::unexpected(render_pdf_pages_refusal(scale));
  });
  table.add("get_user_os", Mode::Async, [](Call&) -> CommandResult { return text_or(get_user_os()); });
}

}  // namespace vxl::conversion_jobs
