#pragma once
// Where the GTK dialogs find the window they are modal to: the window backend registers a
// lookup from a label to its GtkWindow (as a plain pointer, so that this header needs no GTK).
#include <functional>
#include <string_view>

namespace vxl::shell {

// Main thread; the lookup answers null for an unknown label.
void set_dialog_parent_lookup(std::function<void*(std::string_view label)> lookup);

}  // namespace vxl::shell
