#pragma once
// Reading a launch command line: the first argument that begins with "--vxl-" decides the
// action; the files follow the separator "--".
#include <optional>
#include <string>
#include <vector>

#include "quick/quick_action.hpp"

namespace vxl::quick {

// A format or preset as the command line gave it: trimmed of Unicode white space and lower-
// cased with the full Unicode mapping, which leaves ASCII (and turns the Kelvin sign into "k")
// or fails. None when the result is empty or not made of a-z, 0-9 and "_".
std::optional<std::string> normalise_launch_value(std::string_view value);

// The jobs the arguments yield (appended to `queued`); none when they name no usable action
// and `already_started` is false. Files must be absolute and name regular files (a file whose
// information access denies is kept); files that are not valid UTF-8 are dropped. When none is
// left but some name nothing at all, those make the job: its worker tells the user it cannot
// find them.
std::optional<std::vector<QuickLaunchJob>> parse_quick_launch(const std::vector<std::string>& args,
                                                              std::vector<QuickLaunchJob> queued, bool already_started);

// The launch with its relative file names (the candidates after "--") made absolute against
// `folder`, the working folder of the start that launched it: a file manager may run the
// program in the folder it shows and pass bare names. Unchanged when `folder` is not absolute.
std::vector<std::string> resolve_launch_files(std::vector<std::string> args, const std::string& folder);

// The sentence for a command line that names a usable action and more arguments but no "--"
// before them (typed by hand, as in "--vxl-convert jpg photo.png"): its files would be dropped
// without a word and an empty window opened. None for every other command line.
std::optional<std::string> missing_separator_sentence(const std::vector<std::string>& args);

}  // namespace vxl::quick
