#include "lib/commands.h"

#include "lib/desk.h"
#include "lib/status_icon.h"
#include "lib/windows.h"

#include <mutex>

namespace shell {

namespace {

host::Reply answered() { return host::Reply{nullptr, std::nullopt}; }

host::Reply refused(std::string_view command, std::string_view key, std::string_view error)
{
    return host::Reply{nullptr, host::invalid_argument_text(command, key, error)};
}

// A text argument, or the reading error.
host::Result<std::string> text_argument(const host::Call& call, std::string_view key)
{
    const auto found = call.args.find(key);
    if (found == call.args.end())
        return host::make_error(host::ErrorCode::invalid_argument, "missing required key `" + std::string(key) + "`");
    return read_text(*found);
}

// The notices of an update: the whole pass over them under the lock of `seen`, the pause read inside
// it, so that two updates never notify the same id twice.
void notify_new(host::App& app, Desk& desk, const std::vector<Notice>& notices) noexcept
{
    const std::lock_guard hold(desk.seen_mutex);
    const bool first = !desk.seen.has_value();
    if (first)
        desk.seen.emplace();
    const bool paused = desk.paused();
    for (const Notice& notice : notices) {
        const bool new_id = desk.seen->insert(notice.id).second;
        if (!first && !paused && new_id)
            (void)host::show_notification(app, host::Notification{notice.title, notice.body});
    }
}

} // namespace

void desktop_update(host::App& app, const Update& update)
{
    if (host::has_window(app, main_label)) {
        const bool counted = update.signed_in && update.unread_total > 0;
        (void)host::set_badge_count(app, main_label,
                                    counted ? std::optional<std::int64_t>(update.unread_total) : std::nullopt);
    }

    notify_new(app, host::state<Desk>(app), update.notifications);

    const bool icon = host::has_status_icon(app, status_icon_id);
    host::Result<host::Menu> menu = tray_menu(app, update.latest, update.signed_in ? SignedIn::yes : SignedIn::no);
    if (icon && menu)
        (void)host::set_status_icon_menu(app, status_icon_id, std::move(menu).value());
}

void open_subwindow(host::App& app, std::string_view kind) { (void)open_window(app, kind); }

void subwindow_done(host::App& app, std::string_view label, std::string_view path, std::string_view calling_window)
{
    open_path(app, path);
    if (label == calling_window && host::has_window(app, label))
        (void)host::request_close(app, label);
}

namespace {

// Each command reads its arguments in the order of its table row and runs, or answers the host's
// invalid-argument rejection for the first argument that does not read.
host::Reply run_desktop_update(host::App& app, const host::Call& call)
{
    const auto found = call.args.find("update");
    if (found == call.args.end())
        return refused(call.command, "update", "missing required key `update`");
    host::Result<Update> update = read_update(*found);
    if (!update)
        return refused(call.command, "update", update.error().message);
    desktop_update(app, *update);
    return answered();
}

host::Reply run_open_subwindow(host::App& app, const host::Call& call)
{
    host::Result<std::string> kind = text_argument(call, "kind");
    if (!kind)
        return refused(call.command, "kind", kind.error().message);
    open_subwindow(app, *kind);
    return answered();
}

host::Reply run_subwindow_done(host::App& app, const host::Call& call)
{
    host::Result<std::string> label = text_argument(call, "label");
    if (!label)
        return refused(call.command, "label", label.error().message);
    host::Result<std::string> path = text_argument(call, "path");
    if (!path)
        return refused(call.command, "path", path.error().message);
    subwindow_done(app, *label, *path, call.window_label);
    return answered();
}

struct PageCommand {
    std::string_view name;
    host::Reply (*run)(host::App&, const host::Call&);
};

// The names compare byte for byte, letter case included; any other name is the host's to refuse.
constexpr PageCommand page_commands[] = {
    {"desktop_update", run_desktop_update},
    {"open_subwindow", run_open_subwindow},
    {"subwindow_done", run_subwindow_done},
};

} // namespace

std::optional<host::Reply> dispatch(host::App& app, const host::Call& call)
{
    for (const PageCommand& command : page_commands) {
        if (call.command == command.name)
            return command.run(app, call);
    }
    return std::nullopt;
}

} // namespace shell
