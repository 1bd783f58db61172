// desktop_update's argument, from the page's bytes to the shell: the text is read as the host bridge
// reads a call's arguments (parse_call_args, with its size and depth limits) and delivered through
// the access check and the dispatcher to the main window's page call.
//
// Properties:
// - what parse_call_args accepts nests no deeper than its limit and holds no raw NUL (which the JSON
//   reader would take for the end of the text);
// - an Update that reads is written back (to_json, and through text) and reads again to the same
//   record, and the call answers null with the badge, the notifications, Desk and the status-bar menu
//   as the update says;
// - a call whose argument does not read is rejected with the reader's text, and leaves the badge, Desk,
//   the notifications and the menu exactly as they were: the host logs no request at all.
#include "fuzz_app.h"

#include "lib/commands.h"
#include "lib/records.h"

#include <set>
#include <vector>

namespace {

using fuzz_support::fail;
using fuzz_support::require;
using nlohmann::json;

std::size_t depth_of(const json& value)
{
    // Iterative, so that the check itself does not depend on the limit it checks.
    std::size_t deepest = 0;
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, depth);
        for (const json& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::string menu_text(const host::Menu* menu)
{
    if (!menu)
        return "(no menu)";
    std::string out;
    for (const host::MenuItem& item : menu->items) {
        out += std::to_string(static_cast<int>(item.kind)) + "|" + item.id + "|" + item.text + "|" +
               (item.enabled ? "e" : "-") + (item.checked ? "c" : "-") + "|" + item.accelerator + "\n";
    }
    return out;
}

struct Snapshot {
    std::optional<std::int64_t> badge;
    std::string menu;
    std::optional<std::set<std::string>> seen;
    std::optional<shell::Instant> paused_until;
    std::vector<std::string> find_paths;
    std::size_t notifications = 0;

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(host::App& app)
{
    shell::Desk& desk = host::state<shell::Desk>(app);
    return Snapshot{host::headless::badge(app), menu_text(host::headless::status_icon_menu(app, shell::status_icon_id)),
                    desk.seen, desk.paused_until, desk.find_paths, host::headless::notifications(app).size()};
}

// How Desk stands before the call, chosen by the input's length so that one input always meets the
// same state: the first update of the run, a later one (with some ids known), or a paused one.
enum class Before { first_update, some_seen, paused, none_seen };

void prepare(host::App& app, Before before)
{
    shell::Desk& desk = host::state<shell::Desk>(app);
    switch (before) {
    case Before::first_update: break;
    case Before::some_seen: desk.seen = std::set<std::string>{"", "n1", "a"}; break;
    case Before::paused:
        desk.seen = std::set<std::string>{"n1"};
        desk.paused_until = desk.now() + shell::pause_length;
        break;
    case Before::none_seen: desk.seen.emplace(); break;
    }
}

void check_accepted(host::App& app, const shell::Update& update, const Snapshot& before, const host::Reply& reply)
{
    require(!reply.rejection, "a readable update is answered", reply.rejection.value_or(""));
    require(reply.value.is_null(), "desktop_update answers null");

    // Written back, the record reads again to itself, as a value and through text.
    host::Result<shell::Update> again = shell::read_update(shell::to_json(update));
    require(again && *again == update, "an update written back reads to the same record");
    host::Result<json> reparsed = host::parse_call_args(shell::to_json(update).dump());
    require(reparsed.ok(), "an update written as text parses", shell::to_json(update).dump());
    host::Result<shell::Update> from_text = shell::read_update(*reparsed);
    require(from_text && *from_text == update, "an update written as text reads to the same record");

    const bool counted = update.signed_in && update.unread_total > 0;
    require(host::headless::badge(app) == (counted ? std::optional<std::int64_t>(update.unread_total) : std::nullopt),
            "the badge shows the positive total of a signed-in user, and nothing otherwise");

    // Notifications: every id not known before, once, with the texts of its first notice; none for
    // the first update of the run or while paused.
    std::set<std::string> seen = before.seen.value_or(std::set<std::string>{});
    const bool notifying = before.seen.has_value() && !(before.paused_until && host::state<shell::Desk>(app).now() < *before.paused_until);
    std::vector<host::Notification> expected;
    for (const shell::Notice& notice : update.notifications) {
        if (seen.insert(notice.id).second && notifying)
            expected.push_back({notice.title, notice.body});
    }
    const std::vector<host::Notification>& shown = host::headless::notifications(app);
    require(shown.size() == before.notifications + expected.size(), "one notification per new id");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const host::Notification& got = shown[before.notifications + i];
        require(got.title == expected[i].title && got.body == expected[i].body,
                "a notification holds its notice's texts exactly");
    }
    shell::Desk& desk = host::state<shell::Desk>(app);
    require(desk.seen == seen, "seen holds every id that reached desktop_update");

    // The menu: its form, one item per find with a bounded text, and the paths in order.
    const host::Menu* menu = host::headless::status_icon_menu(app, shell::status_icon_id);
    require(menu != nullptr, "the icon keeps a menu");
    const bool finds = update.signed_in && !update.latest.empty();
    const std::size_t heading = finds ? 1 + update.latest.size() : 1;
    require(menu->items.size() == heading + 5, "the menu has its fixed entries", menu_text(menu));
    require(menu->items[0].id == (!update.signed_in ? "signin" : finds ? "head" : "none"), "the menu's first entry");
    std::vector<std::string> paths;
    for (std::size_t n = 0; finds && n < update.latest.size(); ++n) {
        const host::MenuItem& item = menu->items[1 + n];
        const shell::Find& find = update.latest[n];
        require(item.id == "find:" + std::to_string(n), "find items are numbered from 0");
        require(item.text == shell::find_text(find), "a find item shows its find text");
        require(fuzz_support::code_point_count(item.text) <= 93, "a find text has at most 93 characters", item.text);
        require(!find.unread || item.text.starts_with("● "), "an unread find begins with its mark");
        paths.push_back(find.path);
    }
    require(desk.find_paths == (finds ? paths : before.find_paths), "find_paths follows the finds form only");
    require(menu->items[heading + 1].id == "pause" && menu->items[heading + 1].checked == desk.paused(),
            "the pause item's mark is the pause");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::SharedApp shared;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    host::Result<json> args = host::parse_call_args(text);
    require(!args || text.find('\0') == std::string_view::npos, "no text with a raw NUL reads as JSON");
    if (!args)
        return 0;
    require(depth_of(*args) <= host::JsonLimits{}.max_depth, "accepted arguments nest within the limit");

    host::App& app = shared.fresh();
    prepare(app, static_cast<Before>(size % 4));
    const Snapshot before = snapshot(app);

    std::optional<host::Result<shell::Update>> expected;
    if (args->is_object()) {
        if (const auto found = args->find("update"); found != args->end())
            expected.emplace(shell::read_update(*found));
    }

    const host::Reply reply = host::headless::call_text(app, "main", "desktop_update", text);

    if (expected && *expected) {
        check_accepted(app, **expected, before, reply);
        return 0;
    }
    require(reply.rejection.has_value(), "an unreadable update is rejected");
    if (expected) {
        require(*reply.rejection == host::invalid_argument_text("desktop_update", "update", expected->error().message),
                "the rejection carries the reader's text", *reply.rejection);
    }
    require(snapshot(app) == before, "a rejected update changes nothing", text);
    require(host::headless::log(app).empty(), "a rejected update makes no request of the host");
    return 0;
}
