#pragma once
// The parent's side of a helper run: the helper executable beside the program (the program's
// own executable when that is missing) started as a child under a running conversion, in a private folder of its own
// that goes away when the run ends, and its one result line read back. A cancel of the conversion ends the child's
// whole tree.
#include <expected>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

inline constexpr std::string_view kHelperFolderPrefix = "vxl-helper-";
// The helper executable's file name, in the folder of the program (build tree, bin/ of an
// installed copy and of the update package).
inline constexpr std::string_view kHelperProgramName = "vextrel-helper";

struct HelperLaunch {
  // The program to start; empty: the helper beside this program's executable.
  std::string program;
  // Whether `program` can serve as a resident helper (conversion_helper/resident_helper.hpp).
  // The helper beside the program always can; the program itself in helper mode never does.
  bool resident = false;
};

// The helper executable beside `executable` when it is there and executable, else `executable`
// itself, which answers the same requests in its own helper mode (only slower to start).
std::string helper_program_beside(const std::string& executable);

// Blocks until the child has ended. The child is forked by the resident helper where one can
// serve, else a helper is started for this conversion alone; either way it runs in the same
// private folder, in its own process group, under the job, without a network. A comic result's archive is moved out of
// the helper folder to a converter-owned name in the temporary folder and tracked under the job.
[[nodiscard]] Result<Json> run_conversion_helper(std::string label, std::string conversion_id, Json request,
                                                 const HelperLaunch& launch = {});

// For asynchronous command bodies (which already run on the task pool): the same run, with an
// unexpected failure inside answered as one sentence instead of unwinding into the caller.
[[nodiscard]] Result<Json> run_native_helper(std::string label, std::string conversion_id, Json request,
                                             const HelperLaunch& launch = {});

}  // namespace vxl::conversion_helper
