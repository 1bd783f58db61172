/*
 * Builds the status-bar icon's menu and answers its events, sharing two pieces of state with the
 * shell through the managed Desk: find_paths and paused_until. tray_menu names each find item
 * "find:<n>" and stores its path at position n of find_paths; handle_tray_menu parses n back out
 * of the clicked id and reads the path under the same lock. The pause item toggles paused_until,
 * which the next menu build shows as its check mark. Menu texts are shortened by code points, with
 * each malformed UTF-8 byte counted alone as U+FFFD.
 */
#include "lib/status_icon.h"

#include "lib/desk.h"
#include "lib/windows.h"

#include "host/web/utf8.h"

#include <limits>
#include <mutex>

namespace shell {

namespace {

constexpr char product_name[] = "Varnelode";

// One code point of a UTF-8 text, found where it lies in the text. A byte that does not start a
// well-formed sequence stands alone (as U+FFFD), so that a cut never splits a sequence.
struct CodePoint {
    std::size_t offset = 0;
    std::size_t length = 1;
    char32_t value = 0xFFFD;
};

CodePoint code_point_at(std::string_view text, std::size_t offset)
{
    const host::Utf8Sequence sequence = host::utf8_sequence_at(text, offset);
    if (!sequence.valid)
        return {offset, 1, 0xFFFD};
    return {offset, sequence.length, sequence.value};
}

// Adding each entry's length to the offset makes the entries tile the text without gaps, e.g. "é!"
// (C3 A9 21) gives offsets 0 and 2.
std::vector<CodePoint> code_points(std::string_view text)
{
    std::vector<CodePoint> points;
    for (std::size_t offset = 0; offset < text.size();) {
        points.push_back(code_point_at(text, offset));
        offset += points.back().length;
    }
    return points;
}

// The Unicode White_Space property (PropList.txt), and nothing else: U+200B and U+FEFF are not in it.
bool white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Returns the bytes of code points begin up to, not including, end; an empty or reversed range
// gives an empty view, which also keeps points[end - 1] from being read when end is zero.
std::string_view span_text(std::string_view text, const std::vector<CodePoint>& points, std::size_t begin,
                           std::size_t end)
{
    if (begin >= end)
        return {};
    const std::size_t from = points[begin].offset;
    return text.substr(from, points[end - 1].offset + points[end - 1].length - from);
}

// The find items are made and find_paths refilled under one hold of its lock.
host::Result<void> append_finds(host::App& app, Desk& desk, host::Menu& menu, const std::vector<Find>& latest) noexcept
{
    const std::lock_guard hold(desk.find_paths_mutex);
    desk.find_paths.clear();
    // Ids are "find:" plus the position n, which handle_tray_menu turns back into an index into
    // find_paths.
    for (std::size_t n = 0; n < latest.size(); ++n) {
        host::Result<host::MenuItem> item =
            host::new_item(app, "find:" + std::to_string(n), find_text(latest[n]), host::Enabled::yes, "");
        if (!item)
            return item.error();
        if (host::Result<void> appended = host::append(app, menu, std::move(item).value()); !appended)
            return appended;
        desk.find_paths.push_back(latest[n].path);
    }
    return {};
}

void toggle_pause(Desk& desk) noexcept
{
    const std::lock_guard hold(desk.paused_until_mutex);
    const Instant now = desk.now();
    // A pause still running is cancelled; an expired or absent one starts a new pause_length from
    // now, so the item acts as a toggle.
    if (desk.paused_until && now < *desk.paused_until)
        desk.paused_until.reset();
    else
        desk.paused_until = now + pause_length;
}

std::optional<std::string> find_path(Desk& desk, std::uint64_t index) noexcept
{
    const std::lock_guard hold(desk.find_paths_mutex);
    // An index past the end gives nullopt, e.g. an id from a menu built before find_paths was
    // refilled with fewer finds.
    if (index >= desk.find_paths.size())
        return std::nullopt;
    return desk.find_paths[static_cast<std::size_t>(index)];
}

} // namespace

// Example with max 5 on "  Hello world ": trimming leaves the 11 code points "Hello world", more
// than 5, so cut = begin + 4 and the result is "Hell" plus "…", five code points in all.
std::string shorten(std::string_view text, std::size_t max)
{
    check(max >= 1, "a length of at least one character");
    const std::vector<CodePoint> points = code_points(text);
    std::size_t begin = 0, end = points.size();
    while (begin < end && white_space(points[begin].value))
        ++begin;
    while (end > begin && white_space(points[end - 1].value))
        --end;
    if (end - begin <= max)
        return std::string(span_text(text, points, begin, end));
    std::size_t cut = begin + max - 1;
    // White space before the cut is dropped so that "…" follows a visible character; with max 1
    // the cut equals begin and the result is "…" alone.
    while (cut > begin && white_space(points[cut - 1].value))
        --cut;
    return std::string(span_text(text, points, begin, cut)) + "…";
}

std::string find_text(const Find& find)
{
    return (find.unread ? "● " : "") + shorten(find.title, 60) + " — " + shorten(find.stream, 28);
}

std::optional<std::uint64_t> find_index(std::string_view digits)
{
    // One leading "+" is accepted; "+" alone, a second sign, a "-" or any other non-digit gives
    // nullopt.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: value * 10 + digit fits only when value <= (max - digit) /
        // 10, so "18446744073709551616" is refused at its last digit while "18446744073709551615"
        // passes.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

host::Result<host::Menu> tray_menu(host::App& app, const std::vector<Find>& latest, SignedIn signed_in)
{
    Desk& desk = host::state<Desk>(app);
    host::Result<host::Menu> made = host::new_menu(app);
    if (!made)
        return made.error();
    host::Menu menu = std::move(made).value();
    // add turns a failed item into the build's error, so each step below stops the build at the
    // first failure.
    auto add = [&](host::Result<host::MenuItem> item) -> host::Result<void> {
        if (!item)
            return item.error();
        return host::append(app, menu, std::move(item).value());
    };
    auto item = [&](const char* id, const char* text, host::Enabled enabled, const char* accelerator = "") {
        return add(host::new_item(app, id, text, enabled, accelerator));
    };

    host::Result<void> first;
    // Exactly one of three heads opens the menu: the sign-in item, a disabled "No finds yet", or a
    // disabled heading followed by the finds.
    if (signed_in == SignedIn::no) {
        first = item("signin", "Sign in to Varnelode…", host::Enabled::yes);
    } else if (latest.empty()) {
        first = item("none", "No finds yet", host::Enabled::no);
    } else {
        first = item("head", "Latest finds", host::Enabled::no);
        if (first)
            first = append_finds(app, desk, menu, latest);
    }
    if (!first)
        return first.error();

    if (host::Result<void> added = add(host::new_separator(app)); !added)
        return added.error();
    // The check mark reflects the pause state at the moment the menu is built.
    const host::Checked checked = desk.paused() ? host::Checked::yes : host::Checked::no;
    if (host::Result<void> added = add(host::new_check_item(app, "pause", "Pause notifications for 1 hour",
                                                            host::Enabled::yes, checked, ""));
        !added)
        return added.error();
    if (host::Result<void> added = item("open", "Open Varnelode", host::Enabled::yes, "CmdOrCtrl+O"); !added)
        return added.error();
    if (host::Result<void> added = add(host::new_separator(app)); !added)
        return added.error();
    if (host::Result<void> added = item("quit", "Quit Varnelode", host::Enabled::yes, "CmdOrCtrl+Q"); !added)
        return added.error();
    return menu;
}

host::Result<void> create_status_icon(host::App& app, std::span<const std::uint8_t> png)
{
    // The first menu passes no finds and SignedIn::yes, so it opens with "No finds yet".
    host::Result<host::Menu> menu = tray_menu(app, {}, SignedIn::yes);
    if (!menu)
        return menu.error();
    host::Result<host::Image> image = host::decode_png(png);
    if (!image)
        return host::make_error(image.error().code, "status-bar icon image: " + image.error().message);

    host::StatusIconOptions icon;
    icon.id = status_icon_id;
    icon.image = std::move(image).value();
    icon.template_image = true;
    icon.tooltip = product_name;
    icon.menu = std::move(menu).value();
    icon.menu_on_left_click = true;
    icon.on_menu_event = handle_tray_menu;
    return host::create_status_icon(app, std::move(icon));
}

void handle_tray_menu(host::App& app, const host::MenuEvent& event)
{
    const std::string_view id = event.id;
    if (id == "signin") {
        open_path(app, "/sign-in");
    } else if (id == "pause") {
        toggle_pause(host::state<Desk>(app));
    } else if (id == "open") {
        show(app);
    } else if (id == "quit") {
        host::request_exit(app, 0);
    } else if (id.starts_with("find:")) {
        // The text after "find:" must parse as find_index requires, e.g. "find:+03" gives 3; any
        // other text is dropped without effect.
        const std::optional<std::uint64_t> index = find_index(id.substr(5));
        if (!index)
            return;
        // Copied out so that the lock is released before the window is moved.
        if (const std::optional<std::string> path = find_path(host::state<Desk>(app), *index))
            open_path(app, *path);
    }
}

} // namespace shell
