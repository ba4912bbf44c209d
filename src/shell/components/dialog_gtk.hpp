#pragma once
// Where the GTK dialogs find the window they are modal to: the window backend registers a
// lookup from a label to its GtkWindow (as a plain pointer, so that this header needs no GTK).
#include <functional>
#include <string>
#include <string_view>

namespace vxl::shell {

// Main thread; the lookup answers null for an unknown label.
void set_dialog_parent_lookup(std::function<void*(std::string_view label)> lookup);

// A message dialog shown before the program has a main loop or a window (a start that cannot
// go on): waits until it is closed. With the test hook's answer queue it answers from there
// instead; under --automation (`automation`) without one, and without a display, nothing is
// shown.
void show_message_before_start(const std::string& title, const std::string& message, bool automation);

}  // namespace vxl::shell
