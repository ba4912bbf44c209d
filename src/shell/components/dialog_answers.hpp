#pragma once
// The test hook's dialog answer queue: with VXL_TEST_DIALOG_ANSWERS=<file>, dialogs answer
// from the file, one JSON answer per line in order (a path, a list of paths, a button index,
// or null for cancel); a missing or unreadable line cancels.
#include <mutex>
#include <optional>
#include <string>

#include "shell/components/dialogs.hpp"

namespace vxl::shell {

class DialogAnswers final : public DialogHost {
 public:
  explicit DialogAnswers(std::string file) : m_file(std::move(file)) {}

  // The queue named by the variable, when the hooks are built in and it is set.
  static std::unique_ptr<DialogAnswers> from_environment();

  // The next raw answer (null when the file has no line for it). The file is read again on
  // every call, so a test may append answers while the program runs.
  Json next();

  std::vector<std::string> open(const std::string& label, const OpenRequest& request) override;
  std::optional<std::string> save(const std::string& label, const SaveRequest& request) override;
  std::optional<std::size_t> message(const std::string& label, const MessageRequest& request) override;

 private:
  std::string m_file;
  std::mutex m_mutex;
  std::size_t m_used = 0;
};

// Shapes of one raw answer for each dialog (pure).
std::vector<std::string> open_paths_from(const Json& answer, bool multiple);
std::optional<std::string> save_path_from(const Json& answer);
std::optional<std::size_t> button_from(const Json& answer, std::size_t buttons);

}  // namespace vxl::shell
