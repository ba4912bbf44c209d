/*
 * Sets up the state the shell's components share, then registers each component's operations. The
 * stores report changes as shell events and are flushed by an exit step; both callbacks hold
 * references, so the shell and its managed stores must still exist when they run.
 */
#include "shell/components/components.hpp"

#include "platform/known_folders.hpp"
#include "shell/components/binary_channel.hpp"
#include "shell/components/file_scope.hpp"
#include "shell/components/registration.hpp"
#include "shell/components/store.hpp"
#include "shell/shell.hpp"

namespace vxl::shell {

void register_shell_components(Shell& shell, const ComponentOptions& options) {
  auto folder = options.store_folder.empty() ? platform::app_data_dir() : options.store_folder;
  auto& stores = shell.states().manage<Stores>(
      folder, [&shell](const Json& payload) { shell.emit(Stores::kChangeEvent, payload); });
  shell.states().manage<FileAccess>(shell.grants());
  // An existing set is kept, so binary operations added before this call stay registered.
  if (!shell.states().has<BinaryOperations>()) shell.states().manage<BinaryOperations>();
  // After the windows are gone, so that nothing changes a store behind the flush.
  shell.add_exit_step([&stores] { stores.flush(); });

  register_store_operations(shell);
  register_fs_operations(shell);
  register_path_operations(shell);
  register_os_operations(shell);
  register_app_operations(shell, options.identity);
  register_event_operations(shell);
  register_opener_operations(shell);
  register_http_operations(shell);
  register_window_operations(shell);
  register_dialog_operations(shell);
}

}  // namespace vxl::shell
