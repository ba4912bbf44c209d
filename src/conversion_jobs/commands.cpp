/*
 * Registers the conversion and tool commands in the shell's command table, each with a name, a
 * mode, its declared arguments and a body. A body reads its arguments from the Call, passes them
 * to the function that does the work, and turns the outcome into JSON or an error text. The bodies
 * capture nothing, so whatever lasts between calls, such as the lent office profiles, is kept
 * behind the functions they call.
 */
#include "conversion_jobs/commands.hpp"

#include "conversion_jobs/local_tool.hpp"
#include "conversion_jobs/office_profiles.hpp"
#include "conversion_jobs/platform_commands.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_jobs/tex.hpp"
#include "conversion_jobs/tool_checks.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

using shell::Call;
using shell::Mode;
namespace arg = shell::arg;

// Adapts work that yields no value: success becomes JSON null, and an error passes through with
// its text unchanged.
Result<Json> null_or(const Result<void>& done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

// The same for work that yields text, which reaches the caller as a JSON string.
Result<Json> text_or(const Result<std::string>& text) {
  if (!text) return std::unexpected(text.error());
  return Json(*text);
}

}  // namespace

// Command and argument names are matched as text. A name read in a body has to be spelled as in
// its args list, and renaming one means changing every caller too.
void register_conversion_jobs_commands(shell::CommandTable& table) {
  table.add({.name = "begin_conversion",
             .mode = Mode::Sync,
             .args = {arg::text("conversionId")},
             .body = [](Call& call) -> Result<Json> {
               // A missing or unusable id returns here, before begin_conversion is reached; the
               // other bodies read their arguments first in the same way.
               auto id = VXL_TRY(call.text("conversionId"));
               return null_or(begin_conversion(call.label(), id));
             }});
  table.add({.name = "finish_conversion",
             .mode = Mode::Sync,
             .args = {arg::text("conversionId")},
             .body = [](Call& call) -> Result<Json> {
               auto id = VXL_TRY(call.text("conversionId"));
               // The label goes along with the id, as in begin and cancel, so all three name a
               // conversion by the same pair.
               return null_or(finish_conversion(call.label(), id));
             }});
  // Asynchronous: a cancel waits for each process tree to be signalled.
  table.add({.name = "cancel_conversion",
             .mode = Mode::Async,
             .args = {arg::text("conversionId")},
             .body = [](Call& call) -> Result<Json> {
               auto id = VXL_TRY(call.text("conversionId"));
               return null_or(cancel_conversion_jobs(call.label(), id));
             }});
  table.add({.name = "call_local_tool",
             .mode = Mode::Async,
             .args = {arg::text("tool"), arg::texts("args"), arg::text("manualToolPath"),
                      arg::optional_text("workingDir"), arg::optional_text("conversionId")},
             .body = [](Call& call) -> Result<Json> {
               // Filled field by field, and the first argument that fails ends the call, so
               // run_local_tool never sees a half-filled request. The working folder and the
               // conversion id are declared optional, while the manual tool path must be given as
               // text.
               LocalToolRequest request;
               request.tool = VXL_TRY(call.text("tool"));
               request.args = VXL_TRY(call.texts("args"));
               request.manual_tool_path = VXL_TRY(call.text("manualToolPath"));
               request.working_dir = VXL_TRY(call.optional_text("workingDir"));
               request.conversion_id = VXL_TRY(call.optional_text("conversionId"));
               // The request is moved because nothing here needs it afterwards; a tool's failure
               // comes back as the command's error text.
               return text_or(run_local_tool(call.app(), call.label(), std::move(request)));
             }});
  // The LibreOffice profiles every window's runs share: one lent to one run at a time.
  table.add({.name = "borrow_office_profile", .mode = Mode::Async, .body = [](Call&) -> Result<Json> {
               // A failure to lend ends the command with that error, so an answer always carries a
               // path.
               auto lent = VXL_TRY(office_profiles().borrow());
               // The path is also the key for giving the profile back: the caller hands it to
               // return_office_profile when its run is over.
               return Json{{"path", lent.path}, {"fresh", lent.fresh}};
             }});
  table.add({.name = "return_office_profile",
             .mode = Mode::Async,
             .args = {arg::text("path"), arg::boolean("succeeded")},
             .body = [](Call& call) -> Result<Json> {
               auto path = VXL_TRY(call.text("path"));
               auto succeeded = VXL_TRY(call.boolean("succeeded"));
               // The outcome of the run is passed on with the path, so the pool learns whether the
               // run that used this profile succeeded.
               return null_or(office_profiles().give_back(path, succeeded));
             }});
  table.add({.name = "check_ffmpeg_and_pandoc", .mode = Mode::Sync, .body = [](Call&) -> Result<Json> {
               return text_or(check_ffmpeg_and_pandoc());
             }});
  table.add({.name = "check_libreoffice", .mode = Mode::Sync, .body = [](Call&) -> Result<Json> {
               return text_or(check_libreoffice());
             }});
  // Synchronous like the other checks; its runs are bounded, so it cannot hold the main thread long.
  table.add({.name = "check_raw_support", .mode = Mode::Sync, .body = [](Call& call) -> Result<Json> {
               // Unlike the two checks above, this one needs the application object, so its body
               // names the Call.
               return text_or(check_raw_support(call.app()));
             }});
  table.add({.name = "clear_installation",
             .mode = Mode::Sync,
             .args = {arg::text("tool")},
             .body = [](Call& call) -> Result<Json> {
               auto tool = VXL_TRY(call.text("tool"));
               // The tool name goes on as received; this body does not compare it with a list of
               // known tools.
               return null_or(clear_installation(call.app(), tool));
             }});
  table.add(
      {.name = "check_tex", .mode = Mode::Sync, .body = [](Call&) -> Result<Json> { return text_or(check_tex()); }});
  // Every argument binds (a caller sees its binding failures) before the platform's refusal.
  table.add({.name = "render_pdf_pages",
             .mode = Mode::Async,
             .args = {arg::optional_text("conversionId"), arg::text("filePath"), arg::optional_number("scale"),
                      arg::optional_count("page"), arg::optional_boolean("transparent")},
             .body = [](Call& call) -> Result<Json> {
               // The scale is read because the refusal's text is built from it. This body has no
               // successful outcome: it ends either with a binding error or with the refusal.
               auto scale = VXL_TRY(call.optional_number("scale"));
               return std::unexpected(render_pdf_pages_refusal(scale));
             }});
  table.add({.name = "get_user_os", .mode = Mode::Async, .body = [](Call&) -> Result<Json> {
               // Wrapped like the checks, so the page receives a plain JSON string.
               return text_or(get_user_os());
             }});
}

}  // namespace vxl::conversion_jobs
