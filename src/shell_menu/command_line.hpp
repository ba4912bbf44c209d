#pragma once
// The three quoting rules the verbs pass through: the verb keys' command lines (the Windows
// command-line rules, so any program path survives the round trip), the file managers' Exec
// lines (the Desktop Entry rules) and the Nautilus scripts (the POSIX shell).
#include <string>
#include <string_view>
#include <vector>

namespace vxl::shell_menu {

// One argument in double quotation marks: a quotation mark inside becomes \" and the
// backslashes before a quotation mark (or the closing one) are doubled.
std::string quote_command_argument(std::string_view argument);
// The arguments of a command line, split and unquoted by the same rules.
std::vector<std::string> split_command_line(std::string_view line);

// One Exec argument by the Desktop Entry rules, already escaped for the key's value: quoted
// when it holds a reserved character, with "%" doubled. Field codes are not passed here.
std::string desktop_exec_argument(std::string_view argument);
// A Desktop Entry string value: backslash, line feed, tab and return escaped; in a list value
// also ";".
std::string desktop_value(std::string_view text, bool list_item = false);

// One argument for sh in single quotation marks.
std::string shell_argument(std::string_view argument);

}  // namespace vxl::shell_menu
