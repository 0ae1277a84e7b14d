/*
 * Runs the desktop window with GTK and WebKit: pages load from the "app" scheme and are answered
 * by the engine on worker threads, and a script-message bridge hands page commands to
 * CommandHandler. Worker results go back to the GTK thread through g_idle_add, and inFlight counts
 * the workers so shutdown can wait for them. The main window loads hidden while the splash shows,
 * and close_splashscreen swaps them. Once the main page is both shown and loaded, an optional
 * self-test script runs and may end with a screenshot. After the main loop ends, the engine hooks
 * are cleared.
 */
#include "host/desktop.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "client/core/engine.hpp"
#include "client/core/log.hpp"
#include "client/core/store/local_store.hpp"
#include "client/sync/sync_agent.hpp"
#include "host/commands.hpp"
#include "host/plugins/plugin_sql_port.hpp"
#include "host/plugins/shell_plugin.hpp"
#include "host/printing/engine_printer.hpp"

namespace qm::host {

namespace {

using Clock = std::chrono::steady_clock;
// Besides registering the scheme, this name decides in onDecidePolicy which addresses are "ours":
// those starting with "app:".
constexpr const char* kScheme = "app";
constexpr const char* kOrigin = "app://main";

// Defines the bridge object the page sees, and sends "_blank" links to the shell.
constexpr const char* kBridgeScript = R"JS(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmar;
  if (!handler) return;
  const invoke = (cmd, args) => handler.postMessage({ cmd, args: args ?? {} })
    .catch((e) => { throw (e && e.message) || String(e); });
  Object.defineProperty(window, '__QUILLMAR__', { value: Object.freeze({ invoke }) });
})();
)JS";

// Listens in the capture phase and diverts only target="_blank" links to http, https, mailto or
// tel through the bridge; other links keep their default handling and meet decide-policy. It is
// injected only into views built with plugins.
constexpr const char* kBlankLinkScript = R"JS(
document.addEventListener('click', (event) => {
  const link = event.target instanceof Element ? event.target.closest('a[target="_blank"]') : null;
  if (!link || !window.__QUILLMAR__) return;
  const href = link.href;
  if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
  event.preventDefault();
  window.__QUILLMAR__.invoke('plugin:shell|open', { path: href }).catch((e) => console.error(e));
}, true);
)JS";

// Declared ahead so BridgeTarget can point back at it.
struct Desktop;

// Its address is the user data of the bridge and policy handlers, so it must live as long as the
// views; the three instances are Desktop members for that reason.
struct BridgeTarget {
  Desktop* desktop;
  std::string label;
};

// Implements WindowControl for its own CommandHandler and holds the state every callback in this
// file shares through a Desktop pointer.
struct Desktop final : WindowControl {
  Engine& engine;
  DesktopOptions options;
  Clock::time_point started = Clock::now();
  // Set back to null when the splash is destroyed, so close() and onDownloadStarted never touch a
  // freed widget.
  GtkWidget* splash = nullptr;
  GtkWidget* main = nullptr;
  WebKitWebView* mainView = nullptr;
  // These three flags gate the self-test: it starts once, and only after both the show and the
  // first finished load have happened, in either order.
  bool mainShown = false;
  bool mainLoaded = false;
  bool selftestStarted = false;
  std::atomic<int> inFlight{0};  // worker threads still using this object
  // Created before enginePrinter and commands because both take *printers while being constructed.
  std::unique_ptr<PrinterBackend> printers = makePlatformPrinterBackend();
  EnginePrinter enginePrinter{*printers};
  SqlPlugin sql;
  PosixProcessRunner runner;
  CommandHandler commands;
  BridgeTarget mainTarget{this, kMainWindow};
  BridgeTarget splashTarget{this, kSplashWindow};
  // Its label is neither main nor splash, so these windows' pages get no plug-in commands and no
  // "create" handler.
  BridgeTarget pageWindowTarget{this, "pagina"};  // windows our pages open (reports, labels, PDFs)

  // options is declared before sql, so sql(options.dataDir) reads the moved-in options and not the
  // moved-from argument.
  Desktop(Engine& e, DesktopOptions o)
      : engine(e), options(std::move(o)), sql(options.dataDir), commands(*this, *printers, sql, runner) {}

  // Any label other than the splash is ignored, and the splash is closed at most once because its
  // pointer is cleared.
  void close(std::string_view label) override {
    if (label == kSplashWindow && splash) {
      log::info("ventana de bienvenida cerrada");
      gtk_widget_destroy(splash);
      splash = nullptr;
    }
  }
  // Showing the main window is one of the two conditions the self-test waits for.
  void show(std::string_view label) override {
    if (label == kMainWindow && main) {
      log::info("ventana principal visible");
      gtk_widget_show_all(main);
      gtk_window_present(GTK_WINDOW(main));
      mainShown = true;
      maybeRunSelftest();
    }
  }
  void maybeRunSelftest();
};

// ---- the "app" scheme: every page request goes to the engine -----------------------

struct PendingRequest {
  // Holds the reference taken in onSchemeRequest until finishSchemeRequest releases it.
  WebKitURISchemeRequest* request;
  http::Response response;
};

// Runs on the GTK main loop through g_idle_add and takes ownership of the PendingRequest. It
// builds the WebKit response from the engine's status, headers and body, falling back to
// application/octet-stream when no Content-Type is given. Returning G_SOURCE_REMOVE makes it run
// once.
gboolean finishSchemeRequest(gpointer data) {
  std::unique_ptr<PendingRequest> p(static_cast<PendingRequest*>(data));
  auto& res = p->response;
  // g_bytes_new copies the body, so the response can be freed when this function returns.
  GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(res.status), nullptr);
  auto type = res.header("Content-Type").value_or("application/octet-stream");
  webkit_uri_scheme_response_set_content_type(out, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : res.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(p->request, out);
  g_object_unref(out);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  // Drops the reference onSchemeRequest took before handing the request to its worker.
  g_object_unref(p->request);
  return G_SOURCE_REMOVE;
}

// Assigning by name keeps the last value when a header name repeats.
void collectHeader(const char* name, const char* value, gpointer data) {
  static_cast<http::Request*>(data)->headers[name] = value;
}

// Runs on the GTK thread for every app: request. It copies method, query, decoded path, headers
// and body into an http::Request, then lets a detached thread ask the engine and queue
// finishSchemeRequest with the answer.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  http::Request req;
  req.transport = http::Transport::DesktopScheme;
  req.scheme = kScheme;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (auto hash = uri.find('#'); hash != std::string::npos) uri.resize(hash);
  if (auto q = uri.find('?'); q != std::string::npos) req.query = http::parseQuery(uri.substr(q + 1));
  const char* path = webkit_uri_scheme_request_get_path(request);
  // An empty or absent path is treated as "/".
  req.path = http::urlDecode(path && *path ? path : "/", false);
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    soup_message_headers_foreach(h, collectHeader, &req);
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[16384];
    gsize n = 0;
    // Reads in 16 KiB chunks; a zero or short read means the stream is exhausted.
    while (g_input_stream_read_all(body, buf, sizeof buf, &n, nullptr, nullptr) && n > 0) {
      req.body.append(buf, n);
      if (n < sizeof buf) break;
    }
    g_object_unref(body);
  }
  // Bodies are handed over plain: the web view does not decode brotli from a scheme.
  req.headers.erase("Accept-Encoding");
  // Keeps the request alive while the worker runs, released in finishSchemeRequest.
  g_object_ref(request);
  // Counted before the thread starts so shutdown cannot miss a worker that has not yet begun.
  desktop->inFlight.fetch_add(1);
  std::thread([desktop, request, req = std::move(req)]() mutable {
    auto* p = new PendingRequest{request, desktop->engine.handle(std::move(req))};
    // The answer is finished on the GTK thread, where the WebKit calls belong.
    g_idle_add(finishSchemeRequest, p);
    desktop->inFlight.fetch_sub(1);
  }).detach();
}

// ---- the command bridge ----------------------------------------------------------

struct PendingReply {
  // Holds a reply reference and a context reference that sendReply releases.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::expected<nlohmann::json, std::string> result;
};

// Answers the page's pending postMessage promise: a result becomes a JavaScript value parsed from
// its JSON in the page's context, and an error becomes an error message that the bridge script
// rethrows as plain text. It is called directly for UI-thread commands and through g_idle_add
// otherwise, and it frees the PendingReply either way.
gboolean sendReply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  if (p->result) {
    JSCValue* value = jsc_value_new_from_json(p->context, p->result->dump().c_str());
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(p->reply, p->result.error().c_str());
  }
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  return G_SOURCE_REMOVE;
}

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  char* text = jsc_value_to_json(value, 0);
  // Parsing with exceptions off yields a discarded value on bad text, which is not an object, so
  // the command stays empty and comes back as unknown.
  auto message = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  std::string command = message.is_object() && message.value("cmd", nlohmann::json()).is_string()
                            ? message["cmd"].get<std::string>()
                            : std::string();
  // A non-object message gets an empty object; a present args value of any type is passed on as it
  // is for each command to check.
  nlohmann::json args =
      message.is_object() ? message.value("args", nlohmann::json::object()) : nlohmann::json::object();
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), nlohmann::json()};
  // Window commands run right here on the GTK thread and answer at once.
  if (CommandHandler::needsUiThread(command)) {
    pending->result = target->desktop->commands.invoke(target->label, command, args);
    sendReply(pending);
  } else {
    // Printing may take seconds; the page must not freeze meanwhile.
    target->desktop->inFlight.fetch_add(1);
    // command and args are copied into the thread; target stays valid because it is a Desktop
    // member.
    std::thread([target, pending, command, args]() {
      pending->result = target->desktop->commands.invoke(target->label, command, args);
      g_idle_add(sendReply, pending);
      target->desktop->inFlight.fetch_sub(1);
    }).detach();
  }
  // Returning TRUE tells WebKit the reply will be answered, here or later from sendReply.
  return TRUE;
}

// ---- windows ---------------------------------------------------------------------

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // Other decisions, such as responses, are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  const bool ours = target.starts_with(std::string(kScheme) + ":");
  // Navigations within the app scheme proceed normally.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) return FALSE;
  // Our own pages may open a window of their own (a printable report, a PDF): "create" makes it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && ours &&
      static_cast<BridgeTarget*>(data)->label == kMainWindow) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Our window never leaves our own pages; outside addresses go to the user's browser.
  webkit_policy_decision_ignore(decision);
  auto* target_ = static_cast<BridgeTarget*>(data);
  // Only the main window hands outside addresses to the shell, and only those isOpenAllowed
  // accepts; the splash and page windows just drop them.
  if (target_->label == kMainWindow && isOpenAllowed(target)) {
    auto opened = openExternal(target, target_->desktop->runner);
    if (!opened) log::warn("{}", opened.error());
  }
  return TRUE;
}

// Declared ahead because onCreateWindow builds views.
WebKitWebView* makeView(WebKitWebContext* context, WebKitWebView* related, BridgeTarget& target, bool withPlugins);

// The size the page asked for is known only when it is ready to show.
void showPageWindow(WebKitWebView* view, gpointer window) {
  // A window whose page asked for no size keeps the 960×700 default.
  GdkRectangle asked{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  if (asked.width > 0 && asked.height > 0) gtk_window_resize(GTK_WINDOW(window), asked.width, asked.height);
  gtk_widget_show_all(GTK_WIDGET(window));
}

// An empty title leaves the window's current title in place.
void followPageTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  if (const char* title = webkit_web_view_get_title(view); title && *title)
    gtk_window_set_title(GTK_WINDOW(window), title);
}

// A window one of our pages opened: its own GTK window around a view that shares the page's
// web process, shown when WebKit says it is ready and gone when the page closes itself.
GtkWidget* onCreateWindow(WebKitWebView* opener, WebKitNavigationAction*, gpointer data) {
  // data is the main view's target, the only one given a "create" handler in makeView.
  auto* desktop = static_cast<BridgeTarget*>(data)->desktop;
  // No context is passed because a related view takes its opener's; without plugins there is no
  // blank-link script and no automatic window opening.
  WebKitWebView* view = makeView(nullptr, opener, desktop->pageWindowTarget, false);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(desktop->main));
  gtk_window_set_title(GTK_WINDOW(window), "Quillmar");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "ready-to-show", G_CALLBACK(showPageWindow), window);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(followPageTitle), window);
  // WebKit receives the view; the window appears only when ready-to-show fires.
  return GTK_WIDGET(view);
}

// Files our pages hand over (a workbook, a closing PDF) land in the user's Downloads folder under
// the name the engine gave them (WebKit's default); a PDF then opens in the system's viewer, as a
// browser would show it, and the empty window that asked for it goes away.
void onDownloadFinished(WebKitDownload* download, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  const char* destination = webkit_download_get_destination(download);
  // A download without a destination is neither logged nor opened.
  if (!destination) return;
  std::string path = destination;
  // A file: URI is turned into a local path; if that fails the path is empty and the suffix check
  // below ends here.
  if (path.starts_with("file://")) {
    gchar* local = g_filename_from_uri(destination, nullptr, nullptr);
    path = local ? local : "";
    g_free(local);
  }
  log::info("archivo guardado en {}", path);
  // The suffix check is case-sensitive: "cierre.pdf" is opened, "cierre.PDF" is not.
  if (path.size() < 4 || path.substr(path.size() - 4) != ".pdf") return;
  d->inFlight.fetch_add(1);
  // The viewer is started off the GTK thread and counted in inFlight like the other workers.
  std::thread([d, path]() {
    auto shown = d->runner.run("xdg-open", {path}, {});
    if (!shown || shown->exitCode != 0) log::warn("No se pudo abrir {}", path);
    d->inFlight.fetch_sub(1);
  }).detach();
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), d);
  WebKitWebView* view = webkit_download_get_web_view(download);
  // A view other than the main one with no title is taken as a window opened only for this
  // download, and its top-level window is destroyed unless it is the main window or the splash.
  if (view && view != d->mainView && !webkit_web_view_get_title(view)) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (window != d->main && window != d->splash && gtk_widget_is_toplevel(window)) gtk_widget_destroy(window);
  }
}

// Each view gets its own content manager, whose "quillmar" handler is bound to the given target,
// and the scripts are injected into the top frame at document start. A related view shares the
// opener's web process; otherwise the given context is used.
WebKitWebView* makeView(WebKitWebContext* context, WebKitWebView* related, BridgeTarget& target, bool withPlugins) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quillmar", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::quillmar", G_CALLBACK(onBridgeMessage), &target);
  auto addScript = [ucm](const char* source) {
    WebKitUserScript* s = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  };
  addScript(kBridgeScript);
  if (withPlugins) addScript(kBlankLinkScript);
  // A related view shares its web process: the splash costs no second process start.
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm, nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", ucm, nullptr));
  // The view holds its own reference to the content manager, so this one can go.
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer tools appear only when QM_DEVTOOLS is set, to any value.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("QM_DEVTOOLS") != nullptr);
  // Report and label windows open after the engine answers, no longer inside the click; the
  // window only ever shows our own pages (decide-policy), so it may open them.
  if (withPlugins) webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Console messages go to stdout only when QM_DEBUG is set.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("QM_DEBUG") != nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &target);
  // Only the main view's pages get new windows; elsewhere WebKit is given no view to open.
  if (target.label == kMainWindow) g_signal_connect(view, "create", G_CALLBACK(onCreateWindow), &target);
  return view;
}

// Decodes the engine's /logo.png asset; a missing asset or failed decode leaves the window without
// an icon.
void setWindowIcon(GtkWindow* window, const Engine& engine) {
  const Asset* logo = engine.assets().find("/logo.png");
  if (!logo) return;
  const std::string& png = engine.assets().plain(*logo);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pix);
  }
  g_object_unref(loader);
}

// Writes the visible area to the screenshot path and quits the main loop whether or not the
// capture worked.
void onSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (surface) {
    cairo_surface_write_to_png(surface, d->options.screenshot.c_str());
    cairo_surface_destroy(surface);
  } else if (error) {
    std::cerr << "No se pudo capturar la ventana: " << error->message << "\n";
    g_error_free(error);
  }
  gtk_main_quit();
}

// Prints the self-test's value as JSON after SELFTEST-RESULT, or its error after SELFTEST-ERROR,
// then takes a screenshot when a path was given or quits at once.
void onSelftestDone(GObject* view, GAsyncResult* result, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* text = jsc_value_to_json(value, 0);
    std::cout << "SELFTEST-RESULT " << (text ? text : "null") << std::endl;
    g_free(text);
    g_object_unref(value);
  } else {
    std::cout << "SELFTEST-ERROR " << (error ? error->message : "?") << std::endl;
    if (error) g_error_free(error);
  }
  if (!d->options.screenshot.empty()) {
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, onSnapshot, d);
  } else {
    gtk_main_quit();
  }
}

// Called from both show() and the first finished load, so whichever comes second starts the test.
// The file's whole text runs as the body of an async function, and its returned value is what
// onSelftestDone prints.
void Desktop::maybeRunSelftest() {
  if (options.selftestScript.empty() || selftestStarted || !mainShown || !mainLoaded) return;
  selftestStarted = true;
  std::ifstream in(options.selftestScript);
  std::stringstream body;
  body << in.rdbuf();
  std::string script = body.str();
  webkit_web_view_call_async_javascript_function(mainView, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, onSelftestDone, this);
}

void onMainLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  // Only the first finished load counts; later loads change nothing here.
  if (event != WEBKIT_LOAD_FINISHED || d->mainLoaded) return;
  d->mainLoaded = true;
  // Measured from the construction of Desktop, which happens just after GTK starts.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - d->started).count();
  log::info("página principal lista en {} ms", ms);
  // In ready-timing mode the wall-clock time is printed in nanoseconds and the app quits without
  // any self-test.
  if (d->options.exitWhenReady) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::cout << "ready-at " << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << std::endl;
    gtk_main_quit();
    return;
  }
  d->maybeRunSelftest();
}

// A realtime event for the main page, handed from the channel's thread to the GTK thread.
struct PageEventDelivery {
  WebKitWebView* view;
  std::string script;
};

// Runs on the GTK thread, where the web view may be used; the script's result is not awaited.
gboolean deliverPageEvent(gpointer data) {
  std::unique_ptr<PageEventDelivery> d(static_cast<PageEventDelivery*>(data));
  webkit_web_view_evaluate_javascript(d->view, d->script.c_str(), static_cast<gssize>(d->script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

int runDesktop(Engine& engine, const DesktopOptions& options) {
  // Without a display GTK cannot start, and the exit code is 1.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr
        << "No hay pantalla disponible para la ventana de escritorio. Use «quillmar serve» para el modo navegador.\n";
    return 1;
  }
  // Lives on this stack frame while its address sits in signal handlers and worker threads, which
  // is why teardown below waits for workers first.
  Desktop d(engine, options);
  // The offline store lives beside the page's own SQL plug-in files, through the same plug-in.
  PluginSqlPort storePort(d.sql);
  // If the store fails to open, the app still runs, with no local store and no sync agent.
  auto localStore = store::LocalStore::open(storePort);
  if (localStore) {
    engine.setLocalStore(localStore->get());
    // Uploads the queued sales and watches the connection for as long as the window lives.
    auto agent = std::make_unique<sync::SyncAgent>(engine, sync::agentOptionsFromEnvironment());
    agent->start();
    sync::attachAgent(engine, std::move(agent));
  } else {
    log::error("No se pudo abrir el almacén local: {}", localStore.error());
  }
  engine.setHostPrinter(&d.enginePrinter);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, &d, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // Every download from views on this context reaches onDownloadStarted.
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), &d);

  // Main window first, so its page loads while the splash shows. It stays hidden until
  // the page asks for it with close_splashscreen.
  d.main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* main = GTK_WINDOW(d.main);
  gtk_window_set_title(main, "Quillmar ERP");
  gtk_window_set_default_size(main, 1200, 800);
  setWindowIcon(main, engine);
  d.mainView = makeView(context, nullptr, d.mainTarget, true);
  gtk_container_add(GTK_CONTAINER(d.main), GTK_WIDGET(d.mainView));
  g_signal_connect(d.mainView, "load-changed", G_CALLBACK(onMainLoadChanged), &d);
  // Destroying the main window ends the main loop and so the app.
  g_signal_connect(d.main, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(d.mainView, (std::string(kOrigin) + "/index.html").c_str());
  // Realised but not shown, so the page can load while the splash is visible.
  gtk_widget_realize(d.main);

  // Splash: small, centred, on top, no title bar, transparent around our own card.
  d.splash = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* splash = GTK_WINDOW(d.splash);
  gtk_window_set_default_size(splash, 450, 350);
  gtk_window_set_position(splash, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(splash, FALSE);
  gtk_window_set_keep_above(splash, TRUE);
  gtk_window_set_resizable(splash, TRUE);
  gtk_window_set_title(splash, "Quillmar");
  // An RGBA visual, when the screen has one, lets the area around the splash card be transparent;
  // otherwise the window stays opaque.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(d.splash)))
    gtk_widget_set_visual(d.splash, rgba);
  gtk_widget_set_app_paintable(d.splash, TRUE);
  setWindowIcon(splash, engine);
  // Related to the main view, so it shares that web process, and it gets neither plugins nor the
  // blank-link script.
  WebKitWebView* splashView = makeView(context, d.mainView, d.splashTarget, false);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(splashView, &clear);
  gtk_container_add(GTK_CONTAINER(d.splash), GTK_WIDGET(splashView));
  // Clears the pointer however the splash goes, not only through close().
  g_signal_connect(d.splash, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Desktop*>(data)->splash = nullptr; }), &d);
  webkit_web_view_load_uri(splashView, (std::string(kOrigin) + "/splashscreen.html").c_str());
  gtk_widget_show_all(d.splash);

  // The page hears the realtime channel through the bridge, as a browser does through its
  // event stream.
  int realtimeListener = engine.relay().subscribe(kDesktopProfile, [view = d.mainView](const realtime::PageEvent& e) {
    auto detail = e.detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    nlohmann::json name = e.name;
    g_idle_add(deliverPageEvent, new PageEventDelivery{view, "window.__qmRealtime && window.__qmRealtime(" +
                                                                 name.dump() + ", " + detail + ")"});
  });

  // Blocks until a quit: main window destroyed, ready-timing exit, or self-test end.
  gtk_main();
  // Stops listening before stopping the relay, so no new deliveries are queued during teardown.
  engine.relay().unsubscribe(kDesktopProfile, realtimeListener);
  engine.relay().stop(kDesktopProfile);
  // Workers answer through this object: let the ones still running finish (bounded).
  for (int i = 0; i < 100 && d.inFlight.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_object_unref(context);
  sync::detachAgent(engine);
  engine.setLocalStore(nullptr);
  engine.setHostPrinter(nullptr);
  return 0;
}

}  // namespace qm::host
