// A fake desktop on the test's session bus: a notification server, a StatusNotifierWatcher, a listener
// for launcher-entry updates, and a dbusmenu reader. It talks over a connection of its own, so that the
// application under test reaches it through the bus as it would reach a real desktop. Everything runs
// on the main context: waiting means iterating it. Each service is on the bus, its name owned, before
// the call that starts it returns; what the desktop cannot do (no bus, a name it cannot own, a call it
// cannot make) is a test failure that says so.
#pragma once

#include "status_watcher.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct NotifyCall {
    std::string app_name;
    std::string summary;
    std::string body;
    std::string desktop_entry; // the hint, empty when absent
};

struct BadgeUpdate {
    std::string sender; // the unique name of the application's connection
    std::string path;
    std::string entry;
    std::int64_t count = 0;
    bool count_visible = false;
};

using test_desktop::RegisteredItem;

// One dbusmenu item as a panel reads it (defaults of the protocol filled in).
struct MenuNode {
    int id = 0;
    std::string type = "standard";
    std::string label;
    bool enabled = true;
    bool visible = true;
    std::string toggle_type;
    int toggle_state = -1;
    std::string children_display;
    std::vector<std::vector<std::string>> shortcut; // dbusmenu's "shortcut": each entry modifiers, then the key
    std::vector<MenuNode> children;
};

struct DesktopOptions {
    bool notification_server = true;
    bool watcher = true; // false: a panel that comes up later, through start_watcher()
};

// Iterates the main context until done() holds or the time runs out; answers done().
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);
// Iterates the main context for a while, for checking that something does not happen.
void settle(int ms = 300);

// The text a panel shows for a dbusmenu label: "__" is one underscore, other underscores mark mnemonics.
std::string shown_text(const std::string& label);

class Desktop {
public:
    explicit Desktop(DesktopOptions options = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts the notification server later (after a test has tried without one).
    void start_notification_server();
    // Starts the StatusNotifierWatcher later, as a panel that comes up after the application.
    void start_watcher();

    std::vector<std::string> capabilities{"body", "body-markup"};
    std::vector<NotifyCall> notifications;
    std::vector<BadgeUpdate> badges;
    std::vector<RegisteredItem> items;

    // Properties of a registered item (org.kde.StatusNotifierItem), as text where they are text.
    std::map<std::string, std::string> item_properties(const RegisteredItem&);
    // The item's menu as a panel reads it (GetLayout of the root, all levels).
    std::optional<MenuNode> menu_layout(const RegisteredItem&);
    // Whether the item's menu answers yet: the indicator exports it on the bus some time after the item
    // registers, and a panel that asks before then gets an error.
    bool menu_exported(const RegisteredItem&);
    // Whether the connection named owner exports a StatusNotifierItem yet, found by walking its objects
    // as a bus browser does.
    bool exports_status_item(const std::string& owner, const std::string& path = "/");
    // A panel's click on a menu item.
    void click(const RegisteredItem&, int item_id);

private:
    // A method call answered on the main context; a failure is a test failure unless quiet.
    GVariant* call(const std::string& destination, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const GVariantType* reply_type, bool quiet = false);
    std::string menu_path(const RegisteredItem&);
    // Owns name on the desktop's connection and waits until the bus says whether it got it.
    void own_name(const char* name);

    GDBusConnection* m_connection = nullptr;
    bool m_watcher_started = false;
    std::vector<guint> m_owned_names;
    std::vector<guint> m_registrations;
    guint m_signal_subscription = 0;
    GDBusNodeInfo* m_notifications_info = nullptr;
};

// Finds a node by its shown text, depth first; nullptr when there is none.
const MenuNode* find_node(const MenuNode& root, const std::string& text);

} // namespace fake
