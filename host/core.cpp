// The part of the host interface that is the same on every back end. Each back end compiles this file
// into its own library, since it reaches the application record through the back end's core().
#include "host/app_core.h"
#include "host/host.h"
#include "host/shortcut.h"

#include <cstdio>
#include <cstring>

namespace host {

void fail_setup(const Error& error)
{
    // The setup hook's error ends the process with code 1; it is not handed back.
    fatal("Failed to setup app: error encountered during setup hook: " + error.message, 1);
}

void require_service(App&, bool registered, std::string_view service)
{
    // Only the flag matters; the App parameter is ignored.
    if (!registered)
        fatal("state not managed: the " + std::string(service) + " service was never registered", 1);
}

// --- menu records ------------------------------------------------------------------------------

Result<void> check_accelerator(std::string_view text)
{
    // An empty accelerator means the item has none and is accepted.
    if (text.empty())
        return {};
    // The parsed Shortcut is discarded; only a parse error is passed on.
    if (Result<Shortcut> shortcut = parse_shortcut(text); !shortcut)
        return shortcut.error();
    return {};
}

// The Enabled and Checked enums become plain bools; fields that a record function does not set
// keep MenuItem's defaults.
MenuItem item_record(std::string id, std::string text, Enabled enabled, std::string accelerator)
{
    MenuItem item;
    item.kind = MenuItemKind::plain;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem check_item_record(std::string id, std::string text, Enabled enabled, Checked checked, std::string accelerator)
{
    MenuItem item;
    item.kind = MenuItemKind::check;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled == Enabled::yes;
    item.checked = checked == Checked::yes;
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem separator_record(std::string id)
{
    // A separator carries only its kind and id.
    MenuItem item;
    item.kind = MenuItemKind::separator;
    item.id = std::move(id);
    return item;
}

MenuItem standard_item_record(std::string id, StandardItem kind, std::string text, std::optional<AboutMetadata> about)
{
    // A standard item's enabled flag is left at its default, and the about metadata is optional.
    MenuItem item;
    item.kind = MenuItemKind::standard;
    item.standard = kind;
    item.id = std::move(id);
    item.text = std::move(text);
    item.about = std::move(about);
    return item;
}

MenuItem submenu_record(std::string id, std::string title, Enabled enabled, std::vector<MenuItem> items)
{
    MenuItem item;
    item.kind = MenuItemKind::submenu;
    item.id = std::move(id);
    // A submenu's title is stored in text, the same field a plain item uses for its label.
    item.text = std::move(title);
    item.enabled = enabled == Enabled::yes;
    item.items = std::move(items);
    return item;
}

// The search is depth-first in vector order and returns the first match. A submenu's own id is
// never compared, so for [submenu "file" {item "open"}], "file" gives nullptr and "open" gives the
// inner item. The returned pointer is invalidated if the vector reallocates.
MenuItem* find_menu_item(std::vector<MenuItem>& items, std::string_view id)
{
    for (MenuItem& item : items) {
        if (item.kind == MenuItemKind::submenu) {
            if (MenuItem* found = find_menu_item(item.items, id))
                return found;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// --- builder -----------------------------------------------------------------------------------

Builder make_builder() { return Builder{}; }

void add_notification_service(Builder& builder)
{
    // Each of these builder calls also appends its name to builder.steps in call order; set_ calls
    // replace the earlier value while still adding an entry.
    builder.notification = true;
    builder.steps.push_back("notification");
}

void add_opener_service(Builder& builder, LinkClicks link_clicks)
{
    builder.opener = true;
    builder.opener_link_clicks = link_clicks;
    builder.steps.push_back("opener");
}

void add_deep_link_service(Builder& builder)
{
    builder.deep_link = true;
    builder.steps.push_back("deep-link");
}

void set_command_handler(Builder& builder, CommandHandler handler)
{
    builder.command_handler = std::move(handler);
    builder.steps.push_back("command handler");
}

void set_menu_factory(Builder& builder, MenuFactory factory)
{
    builder.menu_factory = std::move(factory);
    builder.steps.push_back("menu factory");
}

void add_menu_handler(Builder& builder, MenuHandler handler)
{
    builder.menu_handlers.push_back(std::move(handler));
    builder.steps.push_back("menu handler");
}

void set_setup(Builder& builder, SetupStep setup)
{
    builder.setup = std::move(setup);
    builder.steps.push_back("setup");
}

// This returns the context kept in the back end's application record.
const Context& context(App& app) { return core(app).context; }

void* find_state(App& app, std::type_index type)
{
    // The first entry with the same type_index wins; the caller casts the pointer back.
    for (const ManagedValue& entry : core(app).builder.state) {
        if (entry.type == type)
            return entry.value.get();
    }
    // This is reached only when no entry matches, and it ends the process with code 1.
    fatal(std::string("state not managed for ") + type.name() + ": register it with manage() first", 1);
}

} // namespace host
