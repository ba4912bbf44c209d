/*
 * Runs the program's windows as GTK toplevels, each built around one WebKitGTK view. create()
 * prepares the display, the shared web context and two URL schemes; build() makes a window record,
 * connects signals to it and loads its page. Page requests go through on_scheme() to a response,
 * page calls through on_script_message() to the host and back as a script, and window changes
 * reach the host as events. Impl's map of labels is the shared state: methods look a window up
 * there first, and on_destroy() removes it.
 */
#include "shell/gtk/gtk_backend.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <cstring>

#include "shell/bridge_script.hpp"
#include "shell/file_slice_stream.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/paint_choice.hpp"
#include "shell/log.hpp"
#include "shell/memory_return.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {
// The name the page posts to as window.webkit.messageHandlers.vxl. build() writes it again in the
// detail of its signal, "script-message-received::vxl", so the two must change together or
// messages arrive nowhere.
constexpr const char* kMessageHandler = "vxl";
}

// One window's record. Its address is handed to the signal handlers as their data, so it must not
// move while the widgets live; the map holds it by unique_ptr, which keeps the address fixed.
struct GtkWin {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  std::string url;  // the page it was built with, loaded again after its page ended
  // The view taken out of the window for a sentence about its page, held until the window goes.
  GObjectPtr<GtkWidget> removed_view;
  std::uint64_t seq = 0;   // answers and events delivered to the current page
  std::uint64_t page = 0;  // the page it shows now (numbered by the backend); answers go to their own
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool maximizable = true;
  Size last_size;
  Position last_position;
  GtkBackend::Impl* impl = nullptr;
};

// State shared by all windows. The scheme callbacks and signal handlers hold its raw address,
// which stays the same when create() moves the unique_ptr into the backend.
struct GtkBackend::Impl {
  BackendHost& host;
  GtkBackendOptions options;
  GObjectPtr<WebKitWebContext> context;
  std::unique_ptr<MediaSocket> media_socket;
  std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> windows;
  std::uint64_t pages = 0;  // pages committed in any window so far
  bool composite = true;    // web views composite their pages (off where GL is software)

  Impl(BackendHost& h, GtkBackendOptions o) : host(h), options(std::move(o)) {}

  GtkWin* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Called from "destroy". The entry leaves the map before the host hears Destroyed, so a host
  // that looks the label up in its handler finds it free and may build a new window under it. The
  // record itself is kept in `owned` until the event has been delivered.
  void forget(GtkWin* win) {
    auto it = windows.find(win->label);
    if (it == windows.end() || it->second.get() != win) return;
    std::string label = win->label;
    auto owned = std::move(it->second);
    windows.erase(it);
    host.window_event(WindowEvent{label, WindowEventKind::Destroyed});
  }
};

namespace {

// Scheme requests ----------------------------------------------------------------------------

std::string label_of(GtkBackend::Impl* impl, WebKitWebView* view) {
  for (const auto& [label, win] : impl->windows)
    if (win->view == view) return label;
  return {};
}

// Copies the request into plain values, so that on_scheme() can hand them to another thread
// without touching a WebKit object there. Missing parts get defaults: GET for the method, / for
// the path, and an empty label when the view belongs to no window.
SchemeRequest read_request(GtkBackend::Impl* impl, WebKitURISchemeRequest* request) {
  SchemeRequest out;
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    out.label = label_of(impl, view);
    if (const char* page = webkit_web_view_get_uri(view)) out.page_uri = page;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  out.path = path ? path : "/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri) {
    std::string_view u(uri);
    auto q = u.find('?');
    if (q != std::string_view::npos) {
      // The query runs from after the question mark up to the fragment. For a?b=1#c, q is 1 and
      // end is 5, so 5 - 1 - 1 = 3 characters are taken from index 2: b=1.
      auto end = u.find('#', q);
      out.query = std::string(u.substr(q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1));
    }
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      // Names are stored in lower case because HTTP header names ignore case; a name that occurs
      // twice keeps its last value.
      std::string key(name);
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
      out.headers[key] = value;
    }
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    std::uint8_t buffer[65536];
    for (;;) {
      gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      out.body.insert(out.body.end(), buffer, buffer + n);
    }
    g_object_unref(body);
  }
  return out;
}

GObjectPtr<GInputStream> body_stream(SchemeResponse& response, gint64& size) {
  if (response.file) {
    size = static_cast<gint64>(response.file->length);
    return GObjectPtr<GInputStream>(file_slice_stream_new(std::move(*response.file)));
  }
  // The vector has to outlive this call because GBytes only points into it. The callback below
  // frees it when the last reference to the bytes goes; the stream holds one of its own, so
  // unreferencing them here does not end them.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) {
        std::unique_ptr<std::vector<std::uint8_t>> done(static_cast<std::vector<std::uint8_t>*>(p));
        // A file read for the page is freed here, once WebKit has it: the heap gives it back.
        MemoryReturn::process().released(done->size());
      },
      body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  size = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  gint64 size = 0;
  auto stream = body_stream(response, size);
  GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once the answer carries its own headers, WebKit takes the content type from them.
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  // The two schemes are different origins to WebKit, and create() registers both as CORS-enabled;
  // this header is what lets a script of one read an answer of the other.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Serves both schemes; app_scheme picks the handler. App requests go to a task when
// answer_off_main says so and both run_task and post are set; the rest are answered before this
// returns, with 404 when no handler is set. Either way apply_range() runs on the handler's
// response before finish().
void on_scheme(WebKitURISchemeRequest* request, gpointer data, bool app_scheme) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  auto parsed = read_request(impl, request);
  const auto& handler = app_scheme ? impl->options.serve_app : impl->options.serve_local;
  if (app_scheme && handler && impl->options.answer_off_main && impl->options.run_task && impl->options.post &&
      impl->options.answer_off_main(parsed)) {
    // WebKit's own reference may end when this callback returns, so one is held until the answer
    // is finished: the posted step drops it, or the branch below does when the task was not
    // started.
    g_object_ref(request);
    auto shared = std::make_shared<SchemeRequest>(std::move(parsed));
    auto started = impl->options.run_task([impl, request, shared] {
      auto response = std::make_shared<SchemeResponse>(apply_range(*shared, impl->options.serve_app(*shared)));
      impl->options.post([request, response] {
        finish(request, std::move(*response));
        g_object_unref(request);
      });
    });
    if (!started) {
      // `parsed` has been moved from by now, so the request cannot be served directly any more;
      // the page gets 503 with the error text instead.
      SchemeResponse refused;
      refused.status = 503;
      refused.content_type = "text/plain; charset=utf-8";
      refused.body.assign(started.error().begin(), started.error().end());
      finish(request, std::move(refused));
      g_object_unref(request);
    }
    return;
  }
  SchemeResponse response;
  if (handler) {
    response = handler(parsed);
  } else {
    response.status = 404;
  }
  finish(request, apply_range(parsed, std::move(response)));
}

// Bridge messages ----------------------------------------------------------------------------
//
// The bridge's lifetime rule: the program never makes a JavaScriptCore context of its own, and
// no JavaScriptCore or WebKit object is held past the signal that hands it over, copied to
// another thread or released off the main thread. A message is copied out as text inside its
// handler; its answer goes back as text, in a script that settles the page's call by the id the
// page put in front of the message. What crosses threads is plain strings and the window's
// label. (Keeping WebKit's reply object in the answer callback let pool threads drop the last
// reference, and JavaScriptCore's engine was later torn down from the main loop on memory
// another thread had freed: the program died in JSC::VM::~VM.)

void deliver_script(WebKitWebView* view, const std::string& script) {
  // Without a callback nothing waits for the script, so its result and any error in it are
  // dropped.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto* impl = win->impl;
  // Read in place: a page may post hundreds of megabytes, refused by their size further on.
  std::unique_ptr<char, decltype(&g_free)> text(nullptr, &g_free);
  if (JSCValue* value = webkit_javascript_result_get_js_value(result); value && jsc_value_is_string(value))
    text.reset(jsc_value_to_string(value));
  std::string_view posted = text ? std::string_view(text.get()) : std::string_view();
  auto call = read_posted_call(posted);
  if (!call) {
    // Not the page script's form: no call to settle, so nothing can be answered.
    logger("shell::gtk")->debug("Window {} posted a message without a call id; dropped", win->label);
    return;
  }
  const char* uri = webkit_web_view_get_uri(win->view);
  // The callback keeps the label and page number rather than win, which may be freed before the
  // answer comes. If page 7 made the call and the window has since committed page 8, the numbers
  // differ and the answer is dropped; a window rebuilt under the same label does not have the old
  // number either.
  std::string label = win->label;
  std::uint64_t page = win->page;
  impl->host.bridge_message(label, uri ? uri : "", call->message,
                            [impl, label, page, id = std::move(call->id)](const Result<Json>& answer) {
                              GtkWin* target = impl->find(label);
                              // The page was replaced (or the window closed) meanwhile: the
                              // new page never made this call.
                              if (!target || target->page != page) return;
                              Result<std::string> json;
                              if (answer) {
                                // Invalid UTF-8 is replaced instead of making dump() throw, so the
                                // page's call still gets an answer.
                                json = answer->dump(-1, ' ', false, Json::error_handler_t::replace);
                              } else {
                                json = std::unexpected(answer.error());
                              }
                              deliver_script(target->view, answer_script(++target->seq, id, answer_envelope(json)));
                            });
}

// Window signals -----------------------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  WindowEvent event{win->label, WindowEventKind::CloseRequested};
  win->impl->host.window_event(event);
  // TRUE stops GTK's default handling, which would destroy the window; FALSE lets it go on to
  // on_destroy(). The result is read as soon as window_event() returns, so the host has to prevent
  // the close during that call.
  return event.close_prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->impl->forget(win);
}

// GTK sends one event for moves and resizes alike, in logical units; the host gets physical
// pixels. At scale 2 an 800 by 600 window is reported as 1600 by 1200. Only what differs from the
// last values is sent.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  double scale = gtk_widget_get_scale_factor(widget);
  Size size{event->width * scale, event->height * scale};
  Position position{event->x * scale, event->y * scale};
  std::string label = win->label;
  auto* impl = win->impl;
  if (size != win->last_size) {
    win->last_size = size;
    WindowEvent e{label, WindowEventKind::Resized};
    e.size = size;
    impl->host.window_event(e);
  }
  // The host may have closed the window while handling Resized, and win would then be gone. The
  // copied label and impl let this be checked first; && reads win->last_position only when the
  // label is found.
  if (impl->find(label) && position != win->last_position) {
    win->last_position = position;
    WindowEvent e{label, WindowEventKind::Moved};
    e.position = position;
    impl->host.window_event(e);
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->focused = event->in != 0;
  WindowEvent e{win->label, WindowEventKind::Focused};
  e.focused = win->focused;
  win->impl->host.window_event(e);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  win->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  // Window functions can be set only once the GDK window exists, hence on realize. With
  // GDK_FUNC_ALL in the mask the other bits are taken away, so this means every function except
  // maximize.
  if (!win->maximizable)
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  // A WebDriver "close window" arrives here; it goes through the close-requested path.
  gtk_window_close(GTK_WINDOW(win->window));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  logger("shell::gtk")->warn("The page of window {} {}", win->label, why);
  win->impl->host.window_event(WindowEvent{win->label, WindowEventKind::PageEnded});
}

// Alerts and confirmations become the program's own message dialogs, titled with the window's
// title instead of WebKit's "JavaScript - <address>". They are answered asynchronously: the
// handler keeps a reference on the WebKit dialog and returns at once, and the answer closes it
// later. The page's script stays blocked until then, as the web expects, while the main loop
// keeps running: no nested loop re-enters window and bridge code from inside this signal.
// Prompts and the before-unload question keep WebKit's own dialog.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& options = win->impl->options;
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (!options.script_dialog || !options.post ||
      (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM))
    return FALSE;
  const char* title = gtk_window_get_title(GTK_WINDOW(win->window));
  const char* message = webkit_script_dialog_get_message(dialog);
  ScriptDialog request{win->label, title ? title : "", message ? message : "", type == WEBKIT_SCRIPT_DIALOG_CONFIRM};
  // The last owner closes the dialog, which lets the page go on; an answer that never comes
  // (dropped) still closes it, as cancelled. Closing happens on the main thread.
  auto post = options.post;
  // The reference taken here is given back in the posted step, after the close. While the answer
  // callback runs it still owns `held`, so set_confirmed comes before the close.
  std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog), [post](WebKitScriptDialog* d) {
    post([d] {
      webkit_script_dialog_close(d);
      webkit_script_dialog_unref(d);
    });
  });
  bool confirmation = request.confirmation;
  options.script_dialog(std::move(request), [held, confirmation](bool confirmed) {
    if (confirmation) webkit_script_dialog_confirm_set_confirmed(held.get(), confirmed ? TRUE : FALSE);
  });
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // Commit is the point where the old document is replaced. The page number comes from a counter
    // shared by all windows, so windows do not repeat each other's numbers: after pages 3 and 4 in
    // two windows, a reload of the first becomes 5.
    win->seq = 0;
    win->page = ++win->impl->pages;
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    logger("shell::gtk")->debug("Window {} finished loading {}", win->label, uri ? uri : "");
  }
}

// FALSE leaves the decision to WebKit's default handling; ignore() followed by TRUE blocks it. A
// navigation is checked first by its address and later again as a response.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  // No page of the program has frames, and a frame is where foreign content would run beside
  // the bridge: the message handler cannot tell which frame posted, so no frame's document
  // loads at all, whatever its address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // Pages of the program only; links elsewhere never replace a window's page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(win->impl->options.page_origin))
    return FALSE;
  // A srcdoc frame has no response to refuse, and it shares the page's origin, so it could
  // reach the page's bridge object; only a frame ever navigates to about:srcdoc.
  if (target.starts_with("about:") && target != "about:srcdoc") return FALSE;
  // What remains is a link to some other address, a new window for a page of the program, or
  // about:srcdoc; the request is dropped and the host hears nothing of it.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Drops: the page receives the paths as the shell's drag-drop event instead of handling them.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // Accepts the drag as a copy, which also shows the user that a drop is possible. Stopping the
  // emission keeps WebKit's own handler from running and the page from seeing the drag.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // The paths are not here yet: this asks the source for them as a URI list, and the reply comes
  // in on_drag_data().
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint, guint time,
                  gpointer user) {
  auto* win = static_cast<GtkWin*>(user);
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Percent escapes are decoded on the way, so my%20file becomes my file. A URI that is not a
      // local file gives null and is left out.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // The source is told the outcome even when nothing usable came, so that the drag ends. Success
  // means at least one path was read, and FALSE keeps the source from deleting the dragged data.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (!paths.empty()) {
    WindowEvent e{win->label, WindowEventKind::DragDrop};
    e.paths = std::move(paths);
    e.position = {static_cast<double>(x), static_cast<double>(y)};
    win->impl->host.window_event(e);
  }
}

// Turns one WebKit feature off by its identifier. An identifier the installed WebKit does not know
// matches nothing and leaves the settings as they are.
void disable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// A WebDriver session that asks for a view gets an existing window's view; none is created. Null
// goes back when no callback is set or its label names no window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  if (!impl->options.automation_window) return nullptr;
  auto label = impl->options.automation_window();
  GtkWin* win = impl->find(label);
  return win ? win->view : nullptr;
}

// WebKit's player accepts only the URL schemes it is told of, and GStreamer finds our source
// element for vxl-asset:// in the plugin folder; the element finds the socket by its variable.
void prepare_media_environment(const std::string& plugin_dir, const std::string& socket_path) {
  // The new value comes first and an existing one is kept: /a before /b gives /a:/b. An unset or
  // empty variable yields just /a, without a stray separator.
  auto prepend = [](const char* name, const std::string& value, char separator) {
    const char* old = std::getenv(name);
    std::string joined = old && *old ? value + separator + old : value;
    setenv(name, joined.c_str(), 1);
  };
  prepend("GST_PLUGIN_PATH", plugin_dir, ':');
  prepend("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "vxl-asset", ',');
  setenv("VXL_MEDIA_SOCKET", socket_path.c_str(), 1);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.application_name.c_str());
  webkit_application_info_set_version(info, 2, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

}  // namespace

// Each step relies on those before it: the media variables must be set before a web process
// starts, the painting choice needs an open display, and the callbacks read the options from Impl,
// so they are moved there first. Without a display the result is an error; a media socket that
// fails to open costs only a warning.
Result<std::unique_ptr<GtkBackend>> GtkBackend::create(BackendHost& host, GtkBackendOptions options) {
  // Must come before gtk_init_check(), which opens the display; X11 is tried before Wayland.
  gdk_set_allowed_backends("x11,wayland");
  std::unique_ptr<MediaSocket> media_socket;
  if (!options.media_plugin_dir.empty() && options.open_media) {
    // Before the first web process starts: it reads these once.
    if (auto socket = MediaSocket::listen(options.media_socket_path, options.open_media)) {
      media_socket = std::move(*socket);
      prepare_media_environment(options.media_plugin_dir, media_socket->path());
    } else {
      logger("shell")->warn("Media elements cannot play local files: {}", socket.error());
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  bool composite = choose_engine_painting(gdk_display_get_default());

  auto impl = std::make_unique<Impl>(host, std::move(options));
  impl->composite = composite;
  impl->media_socket = std::move(media_socket);
  if (!impl->options.default_icon_png.empty()) {
    // The stream borrows the option's bytes, which outlive it. Data that cannot be decoded gives a
    // null pixbuf and leaves the default icon unset.
    GObjectPtr<GInputStream> icon(g_memory_input_stream_new_from_data(
        impl->options.default_icon_png.data(), static_cast<gssize>(impl->options.default_icon_png.size()), nullptr));
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(icon.get(), nullptr, nullptr)) {
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
    }
  }
  std::string cache = impl->options.data_dir + "/cache";
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", impl->options.data_dir.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // One context for all windows, so they share storage, cache and the scheme handlers registered
  // below.
  impl->context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* context = impl->context.get();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (!impl->options.web_extension_dir.empty())
    webkit_web_context_set_web_extensions_directory(context, impl->options.web_extension_dir.c_str());

  // Plain C callbacks cannot capture, so each scheme gets its own small lambda that passes the
  // flag on_scheme() needs; Impl travels as the user data.
  webkit_web_context_register_uri_scheme(
      context, "vxl", [](WebKitURISchemeRequest* r, gpointer d) { on_scheme(r, d, true); }, impl.get(), nullptr);
  webkit_web_context_register_uri_scheme(
      context, "vxl-asset", [](WebKitURISchemeRequest* r, gpointer d) { on_scheme(r, d, false); }, impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"vxl", "vxl-asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }
  return std::unique_ptr<GtkBackend>(new GtkBackend(std::move(impl)));
}

GtkBackend::GtkBackend(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

void GtkBackend::collect_page(std::string_view label) {
  auto found = m_impl->windows.find(std::string(label));
  if (found == m_impl->windows.end() || !found->second->view) return;
  // The program's web process extension answers it (src/web_extension); without it the message
  // goes unanswered.
  webkit_web_view_send_message_to_page(found->second->view, webkit_user_message_new("vxl-collect", nullptr), nullptr,
                                       nullptr, nullptr);
}

// Windows go while m_impl still exists, because their destroy handlers reach into the map and the
// host. The host must therefore outlive the backend and be ready for Destroyed events here.
GtkBackend::~GtkBackend() { destroy_all(); }

// An empty label sends the event to every window. The payload is serialised once, but each window
// gets its own script because its sequence number is its own: with counters at 4 and 9 the two
// scripts carry 5 and 10.
void GtkBackend::deliver_event(std::string_view label, std::string_view event, const Json& payload) {
  std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (auto& [name, win] : m_impl->windows) {
    if (!label.empty() && name != label) continue;
    deliver_script(win->view, event_script(++win->seq, event, json));
  }
}

void GtkBackend::destroy_all() {
  // Each destroy runs on_destroy(), which erases the entry; that is what ends the loop. begin() is
  // taken anew each round since the erase invalidates the iterator, and the host may close further
  // windows in its handler.
  while (!m_impl->windows.empty()) {
    GtkWin* win = m_impl->windows.begin()->second.get();
    gtk_widget_destroy(win->window);  // "destroy" forgets it
  }
}

Result<void> GtkBackend::reload_page(std::string_view label) {
  GtkWin* win = m_impl->find(label);
  if (!win) return std::unexpected(window_not_found(label));
  // The address it was built with: after a crash in the middle of a load the view's own
  // address may be the one it never reached.
  webkit_web_view_load_uri(win->view, win->url.c_str());
  return {};
}

// Swaps the page for a text label in the same window. A second call changes nothing: the first
// sentence stays.
Result<void> GtkBackend::show_page_failure(std::string_view label, std::string_view sentence) {
  GtkWin* win = m_impl->find(label);
  if (!win) return std::unexpected(window_not_found(label));
  if (win->removed_view.get()) return {};
  GtkWidget* view = GTK_WIDGET(win->view);
  // The view stays alive outside the window, since calls may still name it; it reports nothing
  // more to a window record that may go before the last reference to it does.
  win->removed_view.reset(GTK_WIDGET(g_object_ref(view)));
  g_signal_handlers_disconnect_by_data(view, win);
  // Removal drops the container's reference, which could have been the last without the one taken
  // above.
  gtk_container_remove(GTK_CONTAINER(win->window), view);
  GtkWidget* text = gtk_label_new(std::string(sentence).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  for (auto set_margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                          gtk_widget_set_margin_bottom})
    set_margin(text, 24);
  gtk_container_add(GTK_CONTAINER(win->window), text);
  gtk_widget_show(text);
  return {};
}

// The order matters: the content manager and settings go into the view at construction, signals
// are connected before the load starts, and the record is in the map before the load and show. A
// label already in use is refused before any widget is made.
Result<void> GtkBackend::build(const WindowConfig& definition) {
  if (m_impl->find(definition.label))
    return std::unexpected(fmt::format("a window with the label `{}` already exists", definition.label));
  auto win = std::make_unique<GtkWin>();
  win->label = definition.label;
  win->impl = m_impl.get();
  win->maximizable = definition.maximizable;

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Injected at document start, so the bridge is there before the page's own scripts run, and in
  // the top frame only.
  auto script_text = bridge_script(definition.label, m_impl->options.invoke_key, m_impl->options.automation);
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no early message can arrive without a receiver.
  g_signal_connect(content.get(), "script-message-received::vxl", G_CALLBACK(on_script_message), win.get());
  webkit_user_content_manager_register_script_message_handler(content.get(), kMessageHandler);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "enable-developer-extras", m_impl->options.automation ? TRUE : FALSE,
      "javascript-can-access-clipboard", TRUE, "enable-write-console-messages-to-stdout",
      g_getenv("VXL_LOG") ? TRUE : FALSE, nullptr);
  if (!m_impl->composite)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // g_object_new returns a floating reference; gtk_container_add() below takes it over, so nothing
  // here releases the view.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", m_impl->context.get(), "user-content-manager", content.get(), "settings",
      settings, "is-controlled-by-automation", m_impl->options.automation ? TRUE : FALSE, nullptr));
  // A window built hidden works unseen (the right-click workers), and a window configured so
  // keeps working while minimised or covered: WebKit would otherwise clamp its timers and
  // suspend it like a background tab.
  if (!definition.visible || !definition.background_throttling) {
    for (const char* name : {"HiddenPageDOMTimerThrottling", "HiddenPageDOMTimerThrottlingAutoIncreases",
                             "HiddenPageCSSAnimationSuspension", "PageVisibilityBasedProcessSuppression"})
      disable_feature(settings, name);
  }
  g_object_unref(settings);
  win->view = view;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  win->window = window;
  gtk_window_set_title(GTK_WINDOW(window), definition.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(definition.width),
                              static_cast<int>(definition.height));
  gtk_window_set_resizable(GTK_WINDOW(window), definition.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), definition.decorations);
  if (definition.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  }
  if (!definition.focus) gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  if (definition.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // The test is for a value being present, not for its size. With only a minimum width of 400
  // given, the height becomes 0.
  if (definition.min_width || definition.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(definition.min_width.value_or(0));
    geometry.min_height = static_cast<int>(definition.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  GtkWin* raw = win.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), raw);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), raw);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  if (definition.drag_drop) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), raw);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), raw);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), raw);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), raw);
  }
  // The signals and requests started below look the window up by label or view, so the entry has
  // to be there first. Moving the unique_ptr leaves the record where `raw` points.
  m_impl->windows.emplace(definition.label, std::move(win));

  std::string url = definition.url;
  // An address without a scheme is taken as a page of the program and appended to page_origin as
  // it stands, with no slash added. The full form is stored for reload_page().
  if (url.find("://") == std::string::npos) url = m_impl->options.page_origin + url;
  raw->url = url;
  webkit_web_view_load_uri(view, url.c_str());
  // The view is shown inside the window even when the window stays hidden, so show() later needs
  // to show only the toplevel.
  gtk_widget_show(GTK_WIDGET(view));
  if (definition.visible) {
    gtk_widget_show(window);
    if (definition.focus) gtk_window_present(GTK_WINDOW(window));
  }
  return {};
}

bool GtkBackend::exists(std::string_view label) const { return m_impl->find(label) != nullptr; }

std::vector<std::string> GtkBackend::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, _] : m_impl->windows) out.push_back(label);
  return out;
}

// Opens the window methods below: looks the label up, returns window_not_found from the enclosing
// method when it is missing, and leaves win and gwin in scope. It can therefore stand only in
// methods that return a Result, once per scope. The cast to void quiets the warning where gwin
// goes unused.
#define VXL_GTK_WIN(label)                                   \
  GtkWin* win = m_impl->find(label);                         \
  if (!win) return std::unexpected(window_not_found(label)); \
  GtkWindow* gwin = GTK_WINDOW(win->window);                 \
  (void)gwin

Result<void> GtkBackend::show(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_widget_show(win->window);
  return {};
}
Result<void> GtkBackend::hide(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_widget_hide(win->window);
  return {};
}
Result<void> GtkBackend::focus(std::string_view label) {
  VXL_GTK_WIN(label);
  // Window managers may refuse a focus request without a recent timestamp. GDK times are 32-bit
  // milliseconds while the monotonic clock counts microseconds: 5,000,000 becomes 5000, and the
  // cast wraps as such timestamps do.
  gtk_window_present_with_time(gwin, static_cast<guint32>(g_get_monotonic_time() / 1000));
  return {};
}
Result<void> GtkBackend::minimize(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_window_iconify(gwin);
  // Set at once, so is_minimized() need not wait for the window manager's state event; on_state()
  // then overwrites it with the reported state.
  win->minimized = true;
  return {};
}
Result<void> GtkBackend::unminimize(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_window_deiconify(gwin);
  win->minimized = false;
  return {};
}
Result<void> GtkBackend::maximize(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_window_maximize(gwin);
  return {};
}
Result<void> GtkBackend::unmaximize(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_window_unmaximize(gwin);
  return {};
}
// Raises the same question as on_delete() but asks the host directly. The window is looked up
// again afterwards, because the host may have destroyed it in its handler and win would then
// dangle.
Result<void> GtkBackend::close(std::string_view label) {
  VXL_GTK_WIN(label);
  WindowEvent event{win->label, WindowEventKind::CloseRequested};
  m_impl->host.window_event(event);
  if (!event.close_prevented()) {
    if (GtkWin* still = m_impl->find(label)) gtk_widget_destroy(still->window);
  }
  return {};
}
// Asks nobody: no CloseRequested is sent, only the Destroyed event that follows from on_destroy().
Result<void> GtkBackend::destroy(std::string_view label) {
  VXL_GTK_WIN(label);
  gtk_widget_destroy(win->window);
  return {};
}
Result<void> GtkBackend::set_title(std::string_view label, std::string_view title) {
  VXL_GTK_WIN(label);
  gtk_window_set_title(gwin, std::string(title).c_str());
  return {};
}
Result<void> GtkBackend::set_size(std::string_view label, Size logical) {
  VXL_GTK_WIN(label);
  // GTK requires sizes above zero, and the cast drops fractions: a width of 0.4 becomes 0 and is
  // raised to 1. Sizes go in as logical units while inner_size() returns physical pixels, so 800
  // set at scale 2 would read back as 1600.
  gtk_window_resize(gwin, std::max(1, static_cast<int>(logical.width)), std::max(1, static_cast<int>(logical.height)));
  return {};
}
// Without a value both minimums are 0, which lifts an earlier limit, since the new hints replace
// the old.
Result<void> GtkBackend::set_min_size(std::string_view label, std::optional<Size> logical) {
  VXL_GTK_WIN(label);
  GdkGeometry geometry{};
  if (logical) {
    geometry.min_width = static_cast<int>(logical->width);
    geometry.min_height = static_cast<int>(logical->height);
  }
  gtk_window_set_geometry_hints(gwin, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  return {};
}
Result<void> GtkBackend::set_position(std::string_view label, Position physical) {
  VXL_GTK_WIN(label);
  double scale = gtk_widget_get_scale_factor(win->window);
  // GTK moves windows in logical units: x 300 at scale 2 becomes 150. Wayland does not let a
  // client place its own toplevel windows, so this has its effect on X11.
  gtk_window_move(gwin, static_cast<int>(physical.x / scale), static_cast<int>(physical.y / scale));
  return {};
}
// Centres within the work area, which leaves out panels and docks. Monitor values are physical and
// are divided back to logical units to match w and h. At scale 2, a work area at (0, 60) of 3840
// by 2100 and a window of 800 by 600 give x = (1920 - 800) / 2 = 560 and y = 30 + (1050 - 600) / 2
// = 255.
Result<void> GtkBackend::center(std::string_view label) {
  VXL_GTK_WIN(label);
  auto monitor = current_monitor(label);
  // With no monitor known the window stays where it is, and this counts as success.
  if (!monitor || !*monitor) return {};
  int w = 0, h = 0;
  gtk_window_get_size(gwin, &w, &h);
  double scale = (*monitor)->scale;
  double x = (*monitor)->work_position.x / scale + ((*monitor)->work_size.width / scale - w) / 2;
  double y = (*monitor)->work_position.y / scale + ((*monitor)->work_size.height / scale - h) / 2;
  gtk_window_move(gwin, static_cast<int>(x), static_cast<int>(y));
  return {};
}
Result<void> GtkBackend::set_resizable(std::string_view label, bool resizable) {
  VXL_GTK_WIN(label);
  gtk_window_set_resizable(gwin, resizable);
  return {};
}

Result<std::string> GtkBackend::title(std::string_view label) const {
  VXL_GTK_WIN(label);
  const char* t = gtk_window_get_title(gwin);
  return std::string(t ? t : "");
}
Result<bool> GtkBackend::is_visible(std::string_view label) const {
  VXL_GTK_WIN(label);
  // Reflects show() and hide() only; a minimised or covered window still counts as visible.
  return gtk_widget_get_visible(win->window) != 0;
}
Result<bool> GtkBackend::is_minimized(std::string_view label) const {
  VXL_GTK_WIN(label);
  // GtkWindow has no getter for this state, so the flag kept by minimize(), unminimize() and
  // on_state() answers.
  return win->minimized;
}
Result<bool> GtkBackend::is_maximized(std::string_view label) const {
  VXL_GTK_WIN(label);
  return gtk_window_is_maximized(gwin) != 0;
}
Result<bool> GtkBackend::is_focused(std::string_view label) const {
  VXL_GTK_WIN(label);
  return gtk_window_is_active(gwin) != 0;
}
Result<Size> GtkBackend::inner_size(std::string_view label) const {
  VXL_GTK_WIN(label);
  double scale = gtk_widget_get_scale_factor(win->window);
  int w = 0, h = 0;
  gtk_window_get_size(gwin, &w, &h);
  return Size{w * scale, h * scale};
}
Result<Size> GtkBackend::outer_size(std::string_view label) const {
  VXL_GTK_WIN(label);
  double scale = gtk_widget_get_scale_factor(win->window);
  GdkWindow* gdk = gtk_widget_get_window(win->window);
  // Before the window is realised there is no GDK window and so no frame to measure; the inner
  // size stands in.
  if (!gdk) return inner_size(label);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return Size{frame.width * scale, frame.height * scale};
}
Result<Position> GtkBackend::outer_position(std::string_view label) const {
  VXL_GTK_WIN(label);
  double scale = gtk_widget_get_scale_factor(win->window);
  GdkWindow* gdk = gtk_widget_get_window(win->window);
  if (!gdk) return Position{};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return Position{frame.x * scale, frame.y * scale};
}
Result<double> GtkBackend::scale_factor(std::string_view label) const {
  VXL_GTK_WIN(label);
  return static_cast<double>(gtk_widget_get_scale_factor(win->window));
}

namespace {
// Converts GDK's logical monitor values to physical pixels: 1920 by 1080 at scale 2 becomes 3840
// by 2160. The scale is stored alongside, so center() can undo it. A monitor without a model name
// gets an empty one.
Monitor describe(GdkMonitor* monitor) {
  Monitor out;
  double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g{}, w{};
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &w);
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model ? model : "";
  out.position = {g.x * scale, g.y * scale};
  out.size = {g.width * scale, g.height * scale};
  out.work_position = {w.x * scale, w.y * scale};
  out.work_size = {w.width * scale, w.height * scale};
  out.scale = scale;
  return out;
}
}  // namespace

// Falls back in steps: the monitor the window is on, or the primary one before the window is
// realised, then the first in the list, as a display need not have a primary monitor. An empty
// optional means no monitor was found; an error means the label is unknown.
Result<std::optional<Monitor>> GtkBackend::current_monitor(std::string_view label) const {
  VXL_GTK_WIN(label);
  GdkDisplay* display = gtk_widget_get_display(win->window);
  GdkWindow* gdk = gtk_widget_get_window(win->window);
  GdkMonitor* monitor =
      gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>(describe(monitor));
}

// Needs no window, so it asks the default display, which is null while none is open; the fallback
// to the first monitor is the same as in current_monitor().
std::optional<Monitor> GtkBackend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

// Sends the host the kind of event a real drop sends through on_drag_data(), but with no position
// set and without a check for an empty list.
Result<void> GtkBackend::drop_paths(std::string_view label, std::vector<std::string> paths) {
  VXL_GTK_WIN(label);
  WindowEvent e{win->label, WindowEventKind::DragDrop};
  e.paths = std::move(paths);
  m_impl->host.window_event(e);
  return {};
}

// Lends out the toplevel's GtkWidget: the pointer is valid until the window is destroyed, and null
// for an unknown label.
void* GtkBackend::native_window(std::string_view label) const {
  GtkWin* win = m_impl->find(label);
  return win ? win->window : nullptr;
}

#undef VXL_GTK_WIN

}  // namespace vxl::shell
