#pragma once
// The local tool runner: resolves the program for a tool id, starts it under the caller's
// conversion, streams its standard-error lines to the calling window as the tool's log event
// while it runs, and answers its standard output as text or one failure sentence. Standard
// output is bounded (kStdoutLimit, processes.hpp): a tool that writes more is ended and its
// run fails, so no caller ever reads the start of an output as if it were all of it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

struct LocalToolRequest {
  std::string tool;
  std::vector<std::string> args;
  std::string manual_tool_path;  // empty: none
  std::optional<std::string> working_dir;
  std::optional<std::string> conversion_id;
};

// Blocks until the tool has ended: runs on the task pool.
[[nodiscard]] Result<std::string> run_local_tool(shell::App& app, std::string_view label, LocalToolRequest request);

// The program a page's call runs for a known tool: the one the settings name for it, once its
// version line names the tool and it lies nowhere the window may write, else the one its
// look-up finds. A page names no program of its own: a non-empty `manual_path` must be the
// settings' own.
[[nodiscard]] Result<std::string> program_for_page(shell::App& app, std::string_view label, std::string_view tool,
                                                   const std::string& manual_path);

// "quick", or "quick-job-" followed by a UUID.
bool is_quick_window(std::string_view label);

}  // namespace vxl::conversion_jobs
