/*
 * Registers one asynchronous command that reads its arguments by name and runs the conversion in
 * one of two places. With a conversion id, the request is packed as JSON and handed to the helper
 * process; without one, the conversion is called directly. Both ways end in null on success and an
 * error text on failure, so the caller sees no difference.
 */
#include "vector_commands/vector_commands.hpp"

#include <exception>

#include "platform/result.hpp"
#include "vector/vector_conversion.hpp"

namespace vxl::vector {

void register_vector_commands(shell::CommandTable& table, conversion_helper::HelperLaunch launch) {
  namespace arg = shell::arg;
  table.add({.name = "convert_vector_graphic",
             .mode = shell::Mode::Async,
             .windows = std::nullopt,
             .args = {arg::optional_text("conversionId"), arg::text("inputPath"), arg::text("outputPath"),
                      arg::text("outputFormat"), arg::optional_texts("extraArgs")},
             .body = [launch](shell::Call& call) -> Result<Json> {
               auto conversion_id = VXL_TRY(call.optional_text("conversionId"));
               auto input = VXL_TRY(call.text("inputPath"));
               auto output = VXL_TRY(call.text("outputPath"));
               auto format = VXL_TRY(call.text("outputFormat"));
               auto extra = VXL_TRY(call.optional_texts("extraArgs"));
               if (conversion_id) {
                 // Missing extra arguments travel as null, which keeps them distinct from an empty
                 // list.
                 Json request = {{"args", extra ? Json(*extra) : Json(nullptr)},
                                 {"format", format},
                                 {"input", input},
                                 {"kind", "vector"},
                                 {"output", output}};
                 // The helper's answer is not passed on; only its failure matters, and that
                 // returns from here.
                 auto answered = VXL_TRY(
                     conversion_helper::run_native_helper(call.label(), *conversion_id, std::move(request), launch));
                 return Json(nullptr);
               }
               // File system calls in the conversion can throw; the catch turns that into an
               // ordinary error result for the command.
               try {
                 VXL_TRY(run_vector_conversion(input, output, format, extra));
               } catch (const std::exception& error) {
                 return std::unexpected("Vector conversion task failed: " + std::string(error.what()));
               }
               return Json(nullptr);
             }});
}

}  // namespace vxl::vector
