/*
 * Declares the functions through which components add their operations to the shell's table; Shell
 * and AppIdentity are only forward-declared, since references need no full type, which keeps this
 * header free of includes.
 */
#pragma once
// One registration function per component; register_shell_components calls them all.
namespace vxl::shell {

class Shell;
struct AppIdentity;

void register_store_operations(Shell& shell);
void register_fs_operations(Shell& shell);
void register_path_operations(Shell& shell);
void register_os_operations(Shell& shell);
void register_app_operations(Shell& shell, const AppIdentity& identity);
void register_event_operations(Shell& shell);
void register_opener_operations(Shell& shell);
void register_http_operations(Shell& shell);
void register_window_operations(Shell& shell);
void register_dialog_operations(Shell& shell);

}  // namespace vxl::shell
