#pragma once
// Dialogs as the dialog component asks for them: the requests, the answers, and the host
// that shows them (GTK in the program; the test hook's answer queue in tests).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"
#include "shell/json.hpp"

namespace vxl::shell {

class App;

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenRequest {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
};

struct SaveRequest {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

struct MessageRequest {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";         // "info", "warning", "error"
  std::vector<std::string> buttons;  // one to three
  // Whether an underscore in a button marks its access key (GTK's own "_OK"); page and program
  // texts are shown as written.
  bool mnemonics = false;
};

// A button text that GTK shows as written: each underscore doubled, so none is taken as the
// mark of an access key.
std::string literal_button_label(std::string_view text);

// Shows dialogs modal to the window of `label`. Called from a task of the pool; each call
// waits until the user answers.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The picked paths; empty on cancel.
  virtual std::vector<std::string> open(const std::string& label, const OpenRequest& request) = 0;
  virtual std::optional<std::string> save(const std::string& label, const SaveRequest& request) = 0;
  // The index of the button pressed; none when closed without one.
  virtual std::optional<std::size_t> message(const std::string& label, const MessageRequest& request) = 0;
};

// A page's alert or confirmation as a message dialog modal to its window and titled with the
// window's title, with "OK" (and "Cancel" for a confirmation) in GTK's own translations, so
// that the dialog answer queue of tests answers it like any other. The dialog is awaited on a
// task of the pool; `answer` is called on the main thread with whether OK was pressed. Without
// a dialog host (no display) nothing is confirmed.
void answer_script_dialog(App& app, ScriptDialog dialog, std::function<void(bool confirmed)> answer);

// The GTK dialogs (only in the program's build; null elsewhere).
std::unique_ptr<DialogHost> make_gtk_dialog_host(App& app);

}  // namespace vxl::shell
