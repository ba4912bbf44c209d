// The dialogs on GTK: GtkFileChooserNative for open and save (the desktop's own chooser
// through the portal where there is one) and GtkMessageDialog with one to three buttons.
// Every dialog is built and answered on the main thread; the calling task waits for the
// answer, so the event loop keeps running while the dialog is open.
#include "shell/components/dialog_gtk.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <mutex>

#include "shell/app.hpp"
#include "shell/components/dialog_answers.hpp"
#include "shell/components/dialogs.hpp"
#include "shell/log.hpp"

namespace vxl::shell {

namespace {

// Guards the lookup below. It stays locked while the lookup runs, so a lookup must not call
// set_dialog_parent_lookup itself.
std::mutex g_lookup_mutex;
std::function<void*(std::string_view)> g_lookup;

// Null, when no lookup is set or the label is unknown, gives a dialog without a parent window.
GtkWindow* parent_of(const std::string& label) {
  std::lock_guard lock(g_lookup_mutex);
  return g_lookup ? static_cast<GtkWindow*>(g_lookup(label)) : nullptr;
}

// "png" → "*.[pP][nN][gG]": GTK's patterns compare case.
std::string pattern_for(std::string_view extension) {
  // Letters match in both cases, wildcard characters are bracketed to stand for themselves, and
  // the rest is copied: "tar.g*" gives "*.[tT][aA][rR].[gG][*]".
  std::string out = "*.";
  for (char c : extension) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes above 127.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& filter : filters) {
    // The new filter's reference is a floating one that the chooser takes over, so it is not
    // released here.
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    // A lone "*" stands for every file. Through pattern_for it would become "*.[*]", which matches
    // only names that really end in ".*".
    for (const auto& ext : filter.extensions)
      gtk_file_filter_add_pattern(f, ext == "*" ? "*" : pattern_for(ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  if (!path || path->empty()) return;
  // An existing folder is just opened, so a save dialog given one suggests no file name.
  if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path->c_str());
    return;
  }
  // "/home/a/b.txt" splits into "/home/a" and "b.txt", "/b.txt" into "/" and "b.txt". A bare
  // "b.txt" has no folder part and leaves the chooser in its own starting folder.
  auto slash = path->rfind('/');
  std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : path->substr(0, slash));
  std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // A name to save under need not exist yet, while a file to open is preselected only if it does.
  // A missing folder is skipped above without losing the suggested name.
  if (saving && !name.empty())
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  else if (!saving && g_file_test(path->c_str(), G_FILE_TEST_EXISTS))
    gtk_file_chooser_set_filename(chooser, path->c_str());
}

// The answer a dialog's "response" handler gives the waiting task. The handler's closure
// owns it, so it lives exactly as long as the dialog's connection.
template <class T>
struct Pending {
  std::promise<T> answer;
  bool answered = false;
  // A dialog destroyed without an answer (its window closed) counts as cancelled.
  ~Pending() {
    // The empty value, no paths or no button, is what callers read as a cancel. Without it the
    // waiting task would get a broken promise as an exception.
    if (!answered) answer.set_value(T{});
  }
  void give(T value) {
    // Only the first answer counts, because setting a promise twice throws.
    if (answered) return;
    answered = true;
    answer.set_value(std::move(value));
  }
};

template <class T>
void connect_response(gpointer dialog, GCallback callback, std::unique_ptr<Pending<T>> pending) {
  // The connection takes over the released pointer: the callback borrows it as its data, and the
  // closure's notifier deletes it when the connection goes away.
  g_signal_connect_data(
      dialog, "response", callback, pending.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Pending<T>> owned(static_cast<Pending<T>*>(data)); },
      GConnectFlags(0));
}

using Picked = std::vector<std::string>;

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  Picked picked;
  // Any other response, such as a cancel or a closed window, leaves the list empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    // Both the list and its strings belong to the caller, hence the full free after copying.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) picked.emplace_back(static_cast<char*>(it->data));
    g_slist_free_full(files, g_free);
  }
  // Has to come before the unref, which frees `data`.
  static_cast<Pending<Picked>*>(data)->give(std::move(picked));
  // The last reference: finalising the dialog releases the handler and its answer.
  g_object_unref(dialog);
}

Picked run_chooser(App& app, const std::string& label, GtkFileChooserAction action,
                   const std::optional<std::string>& title, const std::optional<std::string>& path, bool multiple,
                   const std::vector<DialogFilter>& filters) {
  // The shared holder makes a closure with a move-only owner copyable. connect_response later
  // takes the owner out and leaves the holder empty.
  auto pending = std::make_shared<std::unique_ptr<Pending<Picked>>>(std::make_unique<Pending<Picked>>());
  // Taken before the post: afterwards the main thread may already have answered and freed the
  // promise.
  auto result = (*pending)->answer.get_future();
  app.post([pending, label, action, title, path, multiple, filters] {
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* fallback = saving                                            ? "Save File"
                           : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Select Folder"
                                                                             : "Open File";
    // A native chooser is no widget that GTK keeps alive by itself. This reference is held until
    // on_chooser_response drops it.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title ? title->c_str() : fallback, parent_of(label), action, nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(fc, multiple && !saving);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, saving);
    // The answer is read as file names, so only files with a local path can be offered.
    gtk_file_chooser_set_local_only(fc, TRUE);
    add_filters(fc, filters);
    apply_default_path(fc, path, saving);
    // Connected before the dialog is shown, so no response can arrive without a handler.
    connect_response(dialog, G_CALLBACK(on_chooser_response), std::move(*pending));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  // Blocks the calling thread. On the main thread it would never return, since the dialog needs
  // that thread's loop to be answered.
  return result.get();
}

using Pressed = std::optional<std::size_t>;

// Each button was added with its index as the response id, while GTK's own ids are negative: 1 is
// the second button, and GTK_RESPONSE_DELETE_EVENT from a closed window means none.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Pending<Pressed>*>(data)->give(response >= 0 ? Pressed(static_cast<std::size_t>(response))
                                                           : std::nullopt);
  // Ends the connection and with it the life of `data`, so the answer is given first.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Keeps no state of its own between dialogs, only a reference to the app, which must outlive the
// host.
class GtkDialogHost final : public DialogHost {
 public:
  explicit GtkDialogHost(App& app) : m_app(app) {}

  std::vector<std::string> open(const std::string& label, const OpenRequest& request) override {
    auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    return run_chooser(m_app, label, action, request.title, request.default_path, request.multiple, request.filters);
  }

  std::optional<std::string> save(const std::string& label, const SaveRequest& request) override {
    auto picked = run_chooser(m_app, label, GTK_FILE_CHOOSER_ACTION_SAVE, request.title, request.default_path, false,
                              request.filters);
    // The list form is shared with open; here it holds at most one path.
    if (picked.empty()) return std::nullopt;
    return picked.front();
  }

  std::optional<std::size_t> message(const std::string& label, const MessageRequest& request) override {
    auto pending = std::make_shared<std::unique_ptr<Pending<Pressed>>>(std::make_unique<Pending<Pressed>>());
    auto result = (*pending)->answer.get_future();
    m_app.post([pending, label, request] {
      GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                            : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                        : GTK_MESSAGE_INFO;
      // The message goes in as an argument of "%s", so a percent sign in it is not read as a
      // format. If the parent window is destroyed, the dialog goes with it, and the destructor of
      // Pending then answers the waiting task with a cancel.
      GtkWidget* dialog =
          gtk_message_dialog_new(parent_of(label), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                 type, GTK_BUTTONS_NONE, "%s", request.message.c_str());
      if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
      for (std::size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(
            GTK_DIALOG(dialog),
            (request.mnemonics ? request.buttons[i] : literal_button_label(request.buttons[i])).c_str(),
            static_cast<gint>(i));
      // Enter presses the first button unless the focus is moved elsewhere.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
      connect_response(dialog, G_CALLBACK(on_message_response), std::move(*pending));
      gtk_widget_show_all(dialog);
    });
    return result.get();
  }

 private:
  App& m_app;
};

}  // namespace

// Replaces any earlier lookup; an empty function leaves later dialogs without a parent.
void set_dialog_parent_lookup(std::function<void*(std::string_view label)> lookup) {
  std::lock_guard lock(g_lookup_mutex);
  g_lookup = std::move(lookup);
}

std::unique_ptr<DialogHost> make_gtk_dialog_host(App& app) { return std::make_unique<GtkDialogHost>(app); }

void show_message_before_start(const std::string& title, const std::string& message, bool automation) {
  logger("shell::dialog")->info("Message dialog before the start: {}", message);
  MessageRequest request{.message = message, .title = title, .kind = "error", .buttons = {}, .mnemonics = true};
  request.buttons.emplace_back("_OK");
  // The queue is asked before `automation` is looked at. It is a new object whose count starts at
  // zero, so this box reads the first line of the file.
  if (auto answers = DialogAnswers::from_environment()) {
    (void)answers->message("", request);  // an error box has only the one answer
    return;
  }
  // Under automation GTK is not even initialised. The checking form of the init returns false
  // without a display, where gtk_init would end the program.
  if (automation || !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_OK"), 0);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // No other window or source exists yet: the dialog's own loop runs nothing of ours.
  gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run returns with the dialog still in place.
  gtk_widget_destroy(dialog);
}

}  // namespace vxl::shell
