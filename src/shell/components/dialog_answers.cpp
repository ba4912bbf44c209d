/*
 * Plays the user's part in dialogs: each request takes the next line of an answer file, parses it
 * as JSON and shapes it into what that dialog returns. Open, save and message dialogs share one
 * counter, so the lines must follow the order in which dialogs appear, whatever their kind. An
 * answer whose shape does not fit the dialog becomes a cancel.
 */
#include "shell/components/dialog_answers.hpp"

#include <cstdlib>
#include <fstream>

#include "shell/json_limits.hpp"

namespace vxl::shell {

std::unique_ptr<DialogAnswers> DialogAnswers::from_environment() {
#ifdef VXL_TEST_HOOKS
  const char* file = std::getenv("VXL_TEST_DIALOG_ANSWERS");
  if (file && *file) return std::make_unique<DialogAnswers>(file);
#endif
  return nullptr;
}

Json DialogAnswers::next() {
  std::lock_guard lock(m_mutex);
  // The count moves on even when the line is missing or does not parse: the third call reads the
  // third line or cancels, and the fourth looks for the fourth.
  std::size_t wanted = m_used++;
  std::ifstream in(m_file);
  std::string line;
  for (std::size_t i = 0; std::getline(in, line); ++i) {
    if (i != wanted) continue;
    auto answer = parse_json(line);
    return answer ? std::move(*answer) : Json(nullptr);
  }
  return nullptr;
}

std::vector<std::string> open_paths_from(const Json& answer, bool multiple) {
  std::vector<std::string> out;
  if (answer.is_string()) {
    out.push_back(answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& item : answer)
      if (item.is_string()) out.push_back(item.get<std::string>());
  }
  // A single-file dialog can only pick one.
  if (!multiple && out.size() > 1) out.resize(1);
  return out;
}

std::optional<std::string> save_path_from(const Json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  if (answer.is_array() && !answer.empty() && answer[0].is_string()) return answer[0].get<std::string>();
  return std::nullopt;
}

std::optional<std::size_t> button_from(const Json& answer, std::size_t buttons) {
  if (!answer.is_number_integer() && !answer.is_number_unsigned()) return std::nullopt;
  auto index = answer.get<std::int64_t>();
  // With two buttons only 0 and 1 pass. The sign is tested first because the cast would turn -1
  // into a huge index.
  if (index < 0 || static_cast<std::size_t>(index) >= buttons) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::vector<std::string> DialogAnswers::open(const std::string&, const OpenRequest& request) {
  return open_paths_from(next(), request.multiple);
}

std::optional<std::string> DialogAnswers::save(const std::string&, const SaveRequest&) {
  return save_path_from(next());
}

std::optional<std::size_t> DialogAnswers::message(const std::string&, const MessageRequest& request) {
  return button_from(next(), request.buttons.size());
}

}  // namespace vxl::shell
