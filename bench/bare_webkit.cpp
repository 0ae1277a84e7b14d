// The baseline of the desktop start-up benchmark: one GTK window with one web view on
// a static page served from memory through a custom scheme; quits when the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Base</title></head>"
    "<body><h1>Quillmar</h1><p>Página estática de referencia.</p></body></html>";

void onScheme(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Wall-clock stamp: the benchmark compares it with the moment it started the process.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::printf("ready-at %lld\n", static_cast<long long>(ns.count()));
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", onScheme, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);
  webkit_web_view_load_uri(view, "app://main/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
