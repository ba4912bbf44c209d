/* The start-up baseline: a bare WebKitGTK window that registers the `vxl` scheme the way the
 * program does (secure, CORS-enabled, a persistent website data folder), serves the built page
 * files from a folder, loads vxl://localhost/index.html and quits at load-finished. It prints
 * "load-finished <microseconds since the epoch>" then, so that a caller that noted the process
 * start on the same clock gets the start-up time.
 *
 * Usage: bare_window <folder of the built front end>
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* content_type_for(const char* path) {
  static const struct {
    const char* suffix;
    const char* type;
  } types[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},       {".ico", "image/x-icon"},
      {".wasm", "application/wasm"}, {".woff2", "font/woff2"},   {".woff", "font/woff"},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(types); i++)
    if (g_str_has_suffix(path, types[i].suffix)) return types[i].type;
  return "application/octet-stream";
}

static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const char* folder = data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || strcmp(path, "/") == 0) path = "/index.html";
  /* Only files below the folder. */
  if (strstr(path, "..")) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  char* file = g_build_filename(folder, path, NULL);
  char* bytes = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (!g_file_get_contents(file, &bytes, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_content_type(response, content_type_for(file));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("load-finished %" G_GINT64_FORMAT "\n", g_get_real_time());
  fflush(stdout);
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder of the built front end>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  char* data_dir = g_build_filename(g_get_user_data_dir(), "vxl-bare-window", "webkit", NULL);
  char* cache_dir = g_build_filename(data_dir, "cache", NULL);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "vxl", on_scheme, argv[1], NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vxl");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vxl");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 860, 340); /* the main window's size */
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vxl://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();

  gtk_widget_destroy(window);
  g_object_unref(context);
  g_object_unref(manager);
  g_free(cache_dir);
  g_free(data_dir);
  return 0;
}
