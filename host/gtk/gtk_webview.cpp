// Web views of the GTK back end: one per window, all in the application's one web process; the user agent,
// the scripts, the navigation hook and a page's requests for new windows.
//
// The navigation hook is asked from decide-policy, which WebKit asks for every navigation of the main
// frame and of sub-frames (links, forms, scripts, reloads, history, loads that the host starts itself) and
// again for each server redirect, before the request leaves; a refusal ignores the navigation and the
// frame keeps its document.
//
// A page's request for a new window reaches the host by one of two ways: a link or a form aimed at a new
// window asks decide-policy with NEW_WINDOW_ACTION first, and using that decision would make WebKit go
// on to the create signal; window.open goes to create at once. Both hand the address to the core
// (new_window_loads_in_place), which decides whether the request loads in this view; the engine is told
// no each time (the decision ignored, create answering no view), so that it never makes a window and the
// page is answered none. A load started from here counts as the application's own, with none of the
// page's restrictions (a frame's sandbox, the refusal of a page's top-level navigation to a data
// address), so only what the core allows, an http or https request, is loaded, and the navigation hook
// judges it as it judges every navigation.
#include "host/gtk/gtk_app.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace embedded {
extern const std::span<const std::uint8_t> opener_link_clicks; // host/opener-link-clicks.js
} // namespace embedded

namespace host {

namespace gtk {

namespace {

void add_page_script(WebKitUserContentManager* content, const std::string& source)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

const char* requested_uri(WebKitNavigationAction* action)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
}

// The engine has been told no (no window opens); what the core allows loads in this window's view, the
// request whole, so that a form keeps its method and body. The load asks decide-policy, and so the
// navigation hook, again.
void apply_new_window_request(WebKitWebView* view, Window& window, WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (request && new_window_loads_in_place(*window.app, window.label, requested_uri(action)))
        webkit_web_view_load_request(view, request);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE; // responses: the engine's own choice (show, or download what it cannot show)
    Window& window = *static_cast<Window*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The decision keeps the action alive until this handler returns, ignored or not.
        webkit_policy_decision_ignore(decision);
        apply_new_window_request(view, window, action);
    } else if (navigation_allowed(*window.app, window.label, requested_uri(action))) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data)
{
    apply_new_window_request(view, *static_cast<Window*>(data), action);
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    Window& window = *static_cast<Window*>(data);
    // A failed load ends with a finish as well.
    if (event == WEBKIT_LOAD_FINISHED) {
        page_finished(*window.app, window.label);
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    window.committed_uri = uri ? uri : "";
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer)
{
    // A navigation that the hook refused, or that another one replaced, keeps the page as it was instead
    // of showing an error page.
    return g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    static_cast<Window*>(data)->last_press_time = event->time;
    return FALSE;
}

} // namespace

WebKitWebView* make_web_view(App& app, Window& window)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_bridge(app, window, content);
    const Builder& builder = app.core.builder;
    if (builder.opener && builder.opener_link_clicks == LinkClicks::on)
        add_page_script(content, std::string(reinterpret_cast<const char*>(embedded::opener_link_clicks.data()),
                                             embedded::opener_link_clicks.size()));
    if (!window.options.startup_script.empty())
        add_page_script(content, window.options.startup_script);

    WebKitSettings* settings = webkit_settings_new();
    if (!window.options.user_agent.empty())
        webkit_settings_set_user_agent(settings, window.options.user_agent.c_str());

    // Every view after the first joins the first one's web process; each own process would cost 90 to
    // 160 MiB. The content manager and settings stay the window's own.
    WebKitWebView* related = nullptr;
    for (auto& [label, other] : app.windows) {
        if (other->webview) {
            related = other->webview;
            break;
        }
    }
    GObject* view = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", content, "settings", settings, nullptr))
                            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                                    "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    // The view holds the content manager from here on.
    window.content = content;
    g_object_unref(content);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &window);
    return WEBKIT_WEB_VIEW(view);
}

} // namespace gtk

Result<void> platform_navigate(App& app, std::string_view label, const Url& url)
{
    webkit_web_view_load_uri(gtk::existing_window(app, label).webview, url.href().c_str());
    return {};
}

Result<void> platform_evaluate_script(App& app, std::string_view label, std::string_view script)
{
    webkit_web_view_evaluate_javascript(gtk::existing_window(app, label).webview, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

std::string platform_committed_url(App& app, std::string_view label)
{
    // The UI process's own record (load-changed); a page's history.pushState or location.hash keeps its
    // origin, so the record's origin is the document's.
    return gtk::existing_window(app, label).committed_uri;
}

Result<void> platform_evaluate_script_in_origin(App& app, std::string_view label, std::string_view script,
                                                std::string_view origin)
{
    // The web process may have committed another document that the UI process has not heard of yet; the
    // script then meets that document. So the page checks once more, by its location's origin, which no
    // script of the page can redefine (a [LegacyUnforgeable] attribute of an unforgeable object).
    std::string guarded = "if (window.location.origin === ";
    guarded += nlohmann::json(origin).dump();
    guarded += ") {\n";
    guarded += script;
    guarded += "\n}";
    return platform_evaluate_script(app, label, guarded);
}

} // namespace host
