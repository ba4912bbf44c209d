// plugin:event|emit and emit_to — events a page sends; listening is the bridge script's own.
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

// A refused argument returns through VXL_TRY before anything is sent. The null answer says only
// that the event was handed to the app, not that a listener took it.
void register_event_operations(Shell& shell) {
  auto& table = shell.components();
  table.add("plugin:event|emit", Mode::Sync, [](Call& call) -> Result<Json> {
    auto event = VXL_TRY(call.text("event"));
    auto payload = VXL_TRY(call.optional_value("payload"));
    // An absent payload is sent as JSON null.
    call.app().emit(event, payload.value_or(nullptr));
    return nullptr;
  });
  table.add("plugin:event|emit_to", Mode::Sync, [](Call& call) -> Result<Json> {
    auto target = VXL_TRY(call.text("target"));
    auto event = VXL_TRY(call.text("event"));
    auto payload = VXL_TRY(call.optional_value("payload"));
    call.app().emit_to(target, event, payload.value_or(nullptr));
    return nullptr;
  });
}

}  // namespace vxl::shell
