/*
 * Repacks a comic by checking the output format, building a JSON request and passing it to the
 * helper process under a conversion job. The job is either the caller's or one begun and finished
 * here around the helper call.
 */
#include "comic_command/comic_command.hpp"

#include "conversion_files/random_names.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/result.hpp"

namespace vxl::comic_command {

Result<Json> convert_cbr_archive(const std::string& label, const std::string& file_path, const std::string& format,
                                 const std::optional<std::string>& conversion_id,
                                 const conversion_helper::HelperLaunch& launch) {
  if (format != "cbz" && format != "cbt") return std::unexpected(std::string("Unsupported native comic output"));
  const bool own_job = !conversion_id;
  const std::string id = own_job ? conversion_files::random_uuid() : *conversion_id;
  if (own_job) {
    VXL_TRY(conversion_jobs::begin_conversion(label, id));
  }
  Json request = {{"format", format}, {"input", file_path}, {"kind", "comic"}};
  // The result is kept, not unwrapped with VXL_TRY: an early return on a helper failure would skip
  // finish_conversion and leave a job begun here open.
  auto answer = conversion_helper::run_native_helper(label, id, std::move(request), launch);
  if (own_job) {
    // An error from finishing the job is returned in place of the helper's answer.
    VXL_TRY(conversion_jobs::finish_conversion(label, id));
  }
  return answer;
}

void register_comic_commands(shell::CommandTable& table) {
  table.add(
      {.name = "convert_cbr_archive",
       .mode = shell::Mode::Async,
       .args = {shell::arg::text("filePath"), shell::arg::text("format"), shell::arg::optional_text("conversionId")},
       .body = [](shell::Call& call) -> Result<Json> {
         auto path = VXL_TRY(call.text("filePath"));
         auto format = VXL_TRY(call.text("format"));
         auto id = VXL_TRY(call.optional_text("conversionId"));
         return convert_cbr_archive(call.label(), path, format, id);
       }});
}

}  // namespace vxl::comic_command
