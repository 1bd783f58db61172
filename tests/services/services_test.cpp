// The services of the GTK host against a fake desktop on a private session bus, in an X server of the
// test's own: the status-bar icon and its menu as a panel reads them over dbusmenu, notifications as the
// notification server receives them, launcher badges, the opener, and the application menu bar.
#include "fake_desktop.h"

#include "host/gtk/gtk_services.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr char identifier[] = "com.example.varnelode.test";
// The panel reads this back as the item's Id property, and set_status_icon_menu, status_icon_entry
// and the services' status_icons map all look the icon up by it.
constexpr char status_icon_id[] = "varnelode";

// main() assigns this before RUN_ALL_TESTS, so request_without_bus and opened_urls can build paths
// under it only from inside a test.
std::filesystem::path test_home; // XDG directories of this test process, made in main()

// Every Session and the standalone tests build their application with this context, so the
// identifier and the product name "Varnelode" that the tests expect come from here.
host::Context test_context()
{
    host::Context context;
    context.config.product_name = "Varnelode";
    context.config.version = "0.2.4";
    context.config.identifier = identifier;
    context.package.name = "Varnelode";
    context.package.version = host::parse_version("0.2.4").value();
    return context;
}

// A 44 by 44 template image: a black disc of radius 16 on transparency.
host::Image disc_image()
{
    // The buffer starts as 44 by 44 pixels of four zero bytes each, which is transparent black, so
    // drawing the disc only needs the alpha bytes.
    host::Image image;
    image.width = 44;
    image.height = 44;
    image.rgba.assign(44 * 44 * 4, 0);
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 44; ++x) {
            // The centre is pixel (22,22) and a pixel is inside when its squared distance is at
            // most 256. Pixel (38,22) has dx=16, giving 256, and is inside; (39,22) gives 289 and
            // stays clear. Corners such as (1,1) are therefore transparent.
            const int dx = x - 22, dy = y - 22;
            if (dx * dx + dy * dy <= 16 * 16)
                image.rgba[static_cast<std::size_t>(y * 44 + x) * 4 + 3] = 255;
        }
    }
    return image;
}

// Unwraps a Result in setup code. A failure becomes a non-fatal expectation carrying the error's
// message, and error() is read only when the result is not ok.
template <class T>
T made(host::Result<T> result)
{
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return std::move(result).value();
}

// The application with a fake desktop beside it. Menu events that reach the builder's handler and the
// status-bar icon's handler are recorded, each with the check mark of "pause" as the handler saw it.
class Session : public ::testing::Test {
protected:
    // The options let a fixture switch off parts of the fake desktop. StatusIconTest uses this to
    // start without the watcher.
    explicit Session(fake::DesktopOptions options = {}) : desktop(options) {}

    // One menu event as a handler received it. handler is "app" for the builder's handler or
    // "icon" for the status-bar icon's, and id is the event's id.
    struct Seen {
        std::string handler;
        std::string id;
    };

    // The services and the app-wide handler must all be added to the builder before host::build
    // consumes it. A non-empty factory gives each window its menu bar, as in AppMenu::SetUp.
    void build(host::MenuFactory factory = {})
    {
        host::Builder builder = host::make_builder();
        host::add_notification_service(builder);
        host::add_opener_service(builder, host::LinkClicks::on);
        if (factory)
            host::set_menu_factory(builder, std::move(factory));
        // The lambda captures this, so events are recorded into the fixture's own seen vector,
        // tagged "app".
        host::add_menu_handler(builder, [this](host::App&, const host::MenuEvent& event) {
            seen.push_back({"app", event.id});
        });
        m_app = made(host::build(std::move(builder), test_context()));
        // As the event loop's start does: windows belong to a registered application.
        ASSERT_TRUE(g_application_register(G_APPLICATION(m_app->application), nullptr, nullptr));
    }

    // Dereferences m_app, so this is usable only after build() has run and before a test resets
    // the handle.
    host::App& app() { return *m_app; }

    // Opens a window and does not return until GTK reports it mapped. Tests that look up its menu
    // bar, accelerator groups or web view rely on that.
    void open_window(const std::string& label, const std::string& url = "about:blank")
    {
        host::WindowOptions settings;
        settings.label = label;
        settings.url = host::parse_url(url).value();
        settings.title = label;
        settings.inner_size = {400, 300};
        // The window gets a fixed 400 by 300 inner size. The result of show_window is not checked
        // here; the wait for mapping below covers it.
        ASSERT_TRUE(host::create_window(app(), std::move(settings)).ok());
        (void)host::show_window(app(), label);
        GtkWidget* window = GTK_WIDGET(host::gtk::find_window(app(), label)->window);
        // A window that never maps fails the helper with an assertion, which returns from
        // open_window only.
        ASSERT_TRUE(fake::wait_until([&] { return gtk_widget_get_mapped(window) != FALSE; }));
    }

    // True if any recorded event matches both the handler and the id. A pair seen twice still
    // counts once, so tests that care about counts also check seen.size().
    bool saw(const std::string& handler, const std::string& id)
    {
        for (const Seen& event : seen) {
            if (event.handler == handler && event.id == id)
                return true;
        }
        return false;
    }

    // Members are built in declaration order and destroyed in reverse. The fake desktop therefore
    // exists before the application is built and outlives it when m_app is destroyed.
    fake::Desktop desktop;
    // Grows by one entry per delivered event. Tests that loop over rows clear it before each row.
    std::vector<Seen> seen;
    // Owns the application. TemplateImageShowsOnLightAndDarkPanelsAndLeavesNoFile resets it early
    // to check that the icon file goes with it.
    host::AppHandle m_app;
};

// --- status-bar icon ------------------------------------------------------------------------------

// Shell texts with everything a label could mistake for markup or mnemonics.
constexpr char marked_text[] = "<b>Bold</b> & <i>co</i>";
constexpr char underscored_text[] = "snake_case __init__";
// Carries non-ASCII punctuation that must arrive byte for byte. Its item id "find:0" contains a
// colon and sits inside a submenu.
constexpr char find_text[] = "● A find — Stream…";

// Builds six top-level entries in a fixed order: an enabled item with a shortcut, a disabled item,
// a separator, a checked check item, a submenu, and another item with a shortcut.
// PanelReadsTheItemAndItsMenuAsGiven compares children by index, so reordering here means
// reordering its expected table.
host::Menu status_menu(host::App& app)
{
    host::Menu menu = made(host::new_menu(app));
    (void)host::append(app, menu, made(host::new_item(app, "open", "Open Varnelode", host::Enabled::yes, "CmdOrCtrl+O")));
    (void)host::append(app, menu, made(host::new_item(app, "head", marked_text, host::Enabled::no, "")));
    (void)host::append(app, menu, made(host::new_separator(app)));
    (void)host::append(app, menu,
                       made(host::new_check_item(app, "pause", underscored_text, host::Enabled::yes,
                                                 host::Checked::yes, "")));
    // Submenu children are collected into a vector that new_submenu takes by move. The panel shows
    // the submenu as "More" with one child.
    std::vector<host::MenuItem> more;
    more.push_back(made(host::new_item(app, "find:0", find_text, host::Enabled::yes, "")));
    (void)host::append(app, menu, made(host::new_submenu(app, "More", host::Enabled::yes, std::move(more))));
    (void)host::append(app, menu, made(host::new_item(app, "quit", "Quit Varnelode", host::Enabled::yes, "CmdOrCtrl+Q")));
    return menu;
}

class StatusIconTest : public Session {
protected:
    // The panel comes up once the icon's item is on the bus, not before. The indicator gets its own
    // connection through a worker thread while it looks the watcher up on another; when the lookup is
    // answered first, it asks for the watcher on no connection at all and never registers, and nothing
    // it offers can tell that or mend it. A watcher that appears later is met on the connection it has.
    StatusIconTest() : Session({.watcher = false}) {}

    // The order matters. The application is built and the icon created, then the test waits until
    // the icon's item is exported under the application's own unique bus name. Only then does it
    // start the watcher, wait for the registration, and wait for the menu export.
    void create_icon()
    {
        build();
        host::StatusIconOptions settings;
        settings.id = status_icon_id;
        settings.image = disc_image();
        settings.template_image = true;
        settings.tooltip = "Varnelode";
        settings.menu = status_menu(app());
        // on_menu_event records the event first, then the pause mark at that moment, and then
        // forwards to the test's optional on_event. The test must set on_event before calling
        // create_icon.
        settings.on_menu_event = [this](host::App& running, const host::MenuEvent& event) {
            seen.push_back({"icon", event.id});
            pause_marks.push_back(pause_checked(running));
            if (on_event)
                on_event(running, event);
        };
        ASSERT_TRUE(host::create_status_icon(app(), std::move(settings)).ok());
        // The unique name of the application's session-bus connection. The fake desktop is asked
        // whether a status item is exported under exactly that sender.
        const std::string own_name = g_dbus_connection_get_unique_name(host::gtk::services(app()).session_bus);
        ASSERT_TRUE(fake::wait_until([&] { return desktop.exports_status_item(own_name); }))
            << "the icon's item is on the bus";
        ASSERT_NO_FATAL_FAILURE(desktop.start_watcher());
        ASSERT_TRUE(fake::wait_until([&] { return !desktop.items.empty(); }))
            << "the icon registers with the StatusNotifierWatcher";
        // Only one icon is created in these tests, so the first registered item is this
        // application's.
        item = desktop.items.front();
        ASSERT_TRUE(fake::wait_until([&] { return desktop.menu_exported(item); })) << "its menu is on the bus";
    }

    // False too when a replaced menu has no Pause.
    static bool pause_checked(host::App& running)
    {
        // The item is found by its id "pause". A not-ok result, for example after the menu was
        // replaced, reads as false rather than failing.
        const host::Result<bool> checked = host::menu_item_checked(running, "pause");
        return checked.ok() && *checked;
    }

    // A menu the desktop cannot read is recorded as a failure, and an empty node is returned.
    // Callers then see zero children instead of reading an empty optional.
    fake::MenuNode layout()
    {
        std::optional<fake::MenuNode> root = desktop.menu_layout(item);
        EXPECT_TRUE(root.has_value());
        return root.value_or(fake::MenuNode{});
    }

    // Returns -1 for a label that is not found. The lookup has already recorded a failure that
    // names the text.
    int node_id(const std::string& text)
    {
        const fake::MenuNode root = layout();
        const fake::MenuNode* node = fake::find_node(root, text);
        EXPECT_NE(node, nullptr) << text;
        return node ? node->id : -1;
    }

    // Set by create_icon from the first item the watcher registered. It is the handle for all
    // later property, layout and click calls.
    fake::RegisteredItem item;
    // Holds one entry per icon event, pushed in the same order as seen entries tagged "icon".
    std::vector<bool> pause_marks;
    // An optional hook run after recording. A replacement menu can be set from inside it.
    host::MenuHandler on_event;
};

TEST_F(StatusIconTest, PanelReadsTheItemAndItsMenuAsGiven)
{
    ASSERT_NO_FATAL_FAILURE(create_icon());
    std::map<std::string, std::string> properties = desktop.item_properties(item);
    EXPECT_EQ(properties["Id"], status_icon_id);
    EXPECT_EQ(properties["Title"], "Varnelode");
    EXPECT_EQ(properties["Status"], "Active");
    EXPECT_EQ(properties["Category"], "ApplicationStatus");
    // The item names its icon as a theme path plus an icon name. The host must have written a PNG
    // file there for the panel to load.
    EXPECT_TRUE(std::filesystem::exists(properties["IconThemePath"] + "/" + properties["IconName"] + ".png"))
        << properties["IconThemePath"] << " " << properties["IconName"];

    const fake::MenuNode root = layout();
    struct Row {
        std::string text;
        std::string type;
        bool enabled;
        std::string toggle_type;
        int toggle_state;
        std::string children_display;
        std::vector<std::vector<std::string>> shortcut;
    };
    // A toggle_state of -1 means the row is not checked. A shortcut is a list of key combinations,
    // each a list of names: "CmdOrCtrl+O" reaches the panel as {"Control", "o"}, with the key in
    // lower case.
    const std::vector<Row> expected{
        {"Open Varnelode", "standard", true, "", -1, "", {{"Control", "o"}}},
        {marked_text, "standard", false, "", -1, "", {}},
        {"", "separator", true, "", -1, "", {}},
        {underscored_text, "standard", true, "checkmark", 1, "", {}},
        {"More", "standard", true, "", -1, "submenu", {}},
        {"Quit Varnelode", "standard", true, "", -1, "", {{"Control", "q"}}},
    };
    ASSERT_EQ(root.children.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        const fake::MenuNode& node = root.children[i];
        // Labels are compared after fake::shown_text, and the raw label is printed on a mismatch.
        // This is how the markup and underscores in the shell texts are checked to arrive
        // literally.
        EXPECT_EQ(fake::shown_text(node.label), expected[i].text) << "label " << node.label;
        EXPECT_EQ(node.type, expected[i].type);
        EXPECT_EQ(node.enabled, expected[i].enabled);
        EXPECT_TRUE(node.visible);
        EXPECT_EQ(node.toggle_type, expected[i].toggle_type);
        // Only the check item carries a state worth comparing; for the others the row holds -1.
        if (expected[i].toggle_state >= 0) {
            EXPECT_EQ(node.toggle_state, expected[i].toggle_state);
        }
        EXPECT_EQ(node.children_display, expected[i].children_display);
        EXPECT_EQ(node.shortcut, expected[i].shortcut) << "the accelerator as the panel reads it";
    }
    // Index 4 is the "More" submenu. Its single child must be the find item with its text
    // unchanged.
    ASSERT_EQ(root.children[4].children.size(), 1u);
    EXPECT_EQ(fake::shown_text(root.children[4].children[0].label), find_text);
}

TEST_F(StatusIconTest, ChoosingItemsReachesEveryHandlerAfterTheMarkFlips)
{
    ASSERT_NO_FATAL_FAILURE(create_icon());
    // "pause" starts as Checked::yes, so a click flips it to off before any handler runs. That is
    // why the handler's recorded mark must be false.
    desktop.click(item, node_id(underscored_text));
    ASSERT_TRUE(fake::wait_until([&] { return saw("icon", "pause") && saw("app", "pause"); }));
    ASSERT_EQ(pause_marks.size(), 1u);
    EXPECT_FALSE(pause_marks[0]) << "the handler sees the mark already flipped";
    // The new mark reaches the panel asynchronously, so its layout is polled until the check
    // item's toggle_state reads 0.
    EXPECT_TRUE(fake::wait_until([&] {
        const fake::MenuNode root = layout();
        const fake::MenuNode* node = fake::find_node(root, underscored_text);
        return node && node->toggle_state == 0;
    })) << "the panel reads the flipped mark";

    // An item nested in a submenu is clicked by its own node id, and it reaches both handlers like
    // a top-level one.
    desktop.click(item, node_id(find_text));
    EXPECT_TRUE(fake::wait_until([&] { return saw("icon", "find:0") && saw("app", "find:0"); }));
}

TEST_F(StatusIconTest, MenuReplacedFromItsOwnHandlerIsWhatThePanelReads)
{
    // Only the "open" event replaces the menu, with two new items. Events such as "signin" that
    // arrive afterwards fall through unchanged.
    on_event = [](host::App& running, const host::MenuEvent& event) {
        if (event.id != "open")
            return;
        host::Menu menu = made(host::new_menu(running));
        (void)host::append(running, menu,
                           made(host::new_item(running, "signin", "Sign in to Varnelode…", host::Enabled::yes, "")));
        (void)host::append(running, menu, made(host::new_item(running, "quit", "Quit", host::Enabled::yes, "")));
        EXPECT_TRUE(host::set_status_icon_menu(running, status_icon_id, std::move(menu)).ok());
    };
    ASSERT_NO_FATAL_FAILURE(create_icon());
    desktop.click(item, node_id("Open Varnelode"));
    ASSERT_TRUE(fake::wait_until([&] { return saw("icon", "open"); }));

    fake::MenuNode root;
    // The replacement reaches the panel asynchronously. root is reassigned on every poll, so after
    // the wait it holds the latest layout the panel read.
    EXPECT_TRUE(fake::wait_until([&] {
        root = layout();
        return root.children.size() == 2;
    }));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(fake::shown_text(root.children[0].label), "Sign in to Varnelode…");
    EXPECT_EQ(fake::shown_text(root.children[1].label), "Quit");

    // The click uses the id from the new layout, so the replaced menu's items deliver events to
    // the same icon handler.
    desktop.click(item, root.children[0].id);
    EXPECT_TRUE(fake::wait_until([&] { return saw("icon", "signin"); }));

    // An icon id that was never created is refused with not_found, and the test's own icon is left
    // alone.
    host::Result<void> missing = host::set_status_icon_menu(app(), "nowhere", made(host::new_menu(app())));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, host::ErrorCode::not_found);
}

TEST_F(StatusIconTest, TemplateImageShowsOnLightAndDarkPanelsAndLeavesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(create_icon());
    std::map<std::string, std::string> properties = desktop.item_properties(item);
    ASSERT_FALSE(properties["IconThemePath"].empty()) << "the item names the folder of its icon";
    ASSERT_FALSE(properties["IconName"].empty()) << "the item names its icon";
    const std::string file = properties["IconThemePath"] + "/" + properties["IconName"] + ".png";
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // has_alpha was asserted, so each pixel is four bytes; rows are stepped by the pixbuf's
    // rowstride, which can be larger than the width times four.
    const auto pixel = [&](int x, int y) { return pixels + y * stride + x * 4; };
    // The centre comes from the written file's width, not from the 44-pixel source image.
    const int centre = gdk_pixbuf_get_width(pixbuf) / 2;
    struct Row {
        std::string name;
        int x, y;
        bool opaque;
        bool light;
    };
    // A template image is drawn as a light shape with a dark outline so it shows on both light and
    // dark panels. The rows probe the centre (light and opaque), centre+17 (dark and opaque), and
    // pixel (1,1) (transparent).
    const std::vector<Row> rows{
        {"inside the shape: light", centre, centre, true, true},
        {"just outside the shape: the dark outline", centre + 17, centre, true, false},
        {"far outside: transparent", 1, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const guchar* p = pixel(row.x, row.y);
        // A pixel counts as opaque when its alpha is above 200. Its red channel above 200 counts
        // as light, and colour is checked only on opaque pixels.
        EXPECT_EQ(p[3] > 200, row.opaque) << int(p[3]);
        if (row.opaque) {
            EXPECT_EQ(p[0] > 200, row.light) << int(p[0]);
        }
    }
    g_object_unref(pixbuf);

    // Creating a second icon with an id already in use is refused.
    EXPECT_FALSE(host::create_status_icon(app(), host::StatusIconOptions{status_icon_id, disc_image(), true, "", {}, true, {}}).ok())
        << "a second icon under the same id";
    // Destroying the application must remove the icon file it wrote, so the path is checked after
    // the reset.
    m_app.reset();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the icon file goes with the application";
}

// --- notifications --------------------------------------------------------------------------------

using Notifications = Session;

TEST_F(Notifications, TextsReachTheServerLiterally)
{
    build();
    const std::string title = "<b>Ben</b> & 'Jo' \"quoted\"";
    const std::string body = "<a href=\"https://evil.example\">link</a> & <img src='x'>";
    struct Row {
        std::string name;
        bool body_markup;
        std::string expected_body;
    };
    const std::vector<Row> rows{
        {"a server that reads markup gets the body escaped", true,
         "&lt;a href=&quot;https://evil.example&quot;&gt;link&lt;/a&gt; &amp; &lt;img src=&#39;x&#39;&gt;"},
        {"a server without markup gets the body as it is", false, body},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fake server's advertised capabilities are switched before each row's request, and
        // the host's escaping follows whatever the server advertises at that moment.
        desktop.capabilities = row.body_markup ? std::vector<std::string>{"body", "body-markup"}
                                               : std::vector<std::string>{"body"};
        desktop.notifications.clear();
        ASSERT_TRUE(host::show_notification(app(), {title, body}).ok());
        ASSERT_TRUE(fake::wait_until([&] { return desktop.notifications.size() == 1; }));
        const fake::NotifyCall& call = desktop.notifications[0];
        EXPECT_EQ(call.app_name, identifier);
        EXPECT_EQ(call.desktop_entry, identifier);
        // The summary arrives unescaped in both rows even though it contains tags, an ampersand
        // and quotes.
        EXPECT_EQ(call.summary, title) << "the summary is plain text for every server";
        EXPECT_EQ(call.body, row.expected_body);
    }
}

// The first notification is asked for before any server exists and still reports success. After
// the server starts, only the second one arrives; the 100 ms settle confirms that the first is not
// delivered late.
TEST(NotificationsWithoutServer, RequestSucceedsAndLaterOnesArrive)
{
    fake::Desktop desktop({.notification_server = false, .watcher = false});
    host::Builder builder = host::make_builder();
    host::add_notification_service(builder);
    host::AppHandle app = made(host::build(std::move(builder), test_context()));
    EXPECT_TRUE(host::show_notification(*app, {"lost", "no one listens"}).ok());
    fake::settle();
    desktop.start_notification_server();
    EXPECT_TRUE(host::show_notification(*app, {"found", "someone listens"}).ok());
    ASSERT_TRUE(fake::wait_until([&] { return !desktop.notifications.empty(); }));
    fake::settle(100);
    ASSERT_EQ(desktop.notifications.size(), 1u);
    EXPECT_EQ(desktop.notifications[0].summary, "found");
}

// --- without a session bus -------------------------------------------------------------------------

// Asks for every service that needs the session bus in a session whose bus cannot be reached; exits 0
// when each refuses with ErrorCode::failed and a message naming the reason, else prints what it got
// and exits 1.
[[noreturn]] void request_without_bus()
{
    // Points the session bus at a socket path under the test's home where no bus exists, so the
    // first attempt to reach the bus fails.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (test_home / "no-bus").string()).c_str(), TRUE);
    // Warnings and criticals abort the process. Any library warning raised along the way therefore
    // ends the child with a status other than exit code 0, and EXPECT_EXIT below fails.
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    host::Builder builder = host::make_builder();
    host::add_notification_service(builder);
    host::AppHandle app = made(host::build(std::move(builder), test_context()));
    // As the event loop's start does; with no bus to register on, the application is not unique.
    (void)g_application_register(G_APPLICATION(app->application), nullptr, nullptr);
    host::WindowOptions window;
    window.label = "main";
    window.url = host::parse_url("about:blank").value();
    // The badge is set on a window, so the window must exist first. Without one, the badge row
    // holds a default-constructed result and the absent window is counted as wrong on its own.
    const bool windowed = host::create_window(*app, std::move(window)).ok();
    struct Row {
        std::string name;
        host::Result<void> outcome;
        std::string expected_start;
    };
    // The three requests run while the vector is initialised, in order: notification, then badge,
    // then status-bar icon.
    const std::vector<Row> rows{
        {"notification", host::show_notification(*app, {"Hello", "there"}),
         "cannot show the notification \"Hello\": the session has no message bus ("},
        {"badge", windowed ? host::set_badge_count(*app, "main", 3) : host::Result<void>{},
         "cannot set the badge: the session has no message bus ("},
        {"status-bar icon",
         host::create_status_icon(*app, host::StatusIconOptions{status_icon_id, disc_image(), true, "", {}, true, {}}),
         "cannot create the status-bar icon \"varnelode\": the session has no message bus ("},
    };
    int wrong = 0;
    if (!windowed) {
        std::fprintf(stderr, "no window for the badge\n");
        ++wrong;
    }
    for (const Row& row : rows) {
        const std::string message = row.outcome.ok() ? "ok" : row.outcome.error().message;
        // A row is wrong when the call succeeds, returns a code other than failed, or has a
        // message that does not start with the expected prefix and end with ")". The parentheses
        // enclose the reason.
        if (row.outcome.ok() || row.outcome.error().code != host::ErrorCode::failed ||
            !message.starts_with(row.expected_start) || !message.ends_with(")")) {
            std::fprintf(stderr, "%s: %s\n", row.name.c_str(), message.c_str());
            ++wrong;
        }
    }
    // The process always exits here. The exit code is the only signal the parent's EXPECT_EXIT
    // reads.
    std::exit(wrong == 0 ? 0 : 1);
}

// Every service that needs the session bus refuses, naming the reason, instead of handing the request
// to a library that would go on without a connection. In a process of its own: a process shares one
// bus connection, and the one asking must never have had it.
TEST(WithoutSessionBus, EveryRequestThatNeedsTheBusFailsWithTheReason)
{
    // With the "threadsafe" style set in main, the child re-runs the test binary for just this
    // test. It therefore starts in a process that has never opened a bus connection.
    EXPECT_EXIT(request_without_bus(), testing::ExitedWithCode(0), "");
}

// --- badge ----------------------------------------------------------------------------------------

using Badge = Session;

TEST_F(Badge, CountsReachTheLauncherEntry)
{
    build();
    open_window("main");
    struct Row {
        std::string name;
        // No count means the badge is hidden. The launcher entry then gets count 0 with
        // count-visible false.
        std::optional<std::int64_t> count;
        std::int64_t expected_count;
        bool expected_visible;
    };
    const std::vector<Row> rows{
        {"a count shows", 7, 7, true},
        {"a large count", 123456789012, 123456789012, true},
        {"no count hides the badge", std::nullopt, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.badges.clear();
        ASSERT_TRUE(host::set_badge_count(app(), "main", row.count).ok());
        ASSERT_TRUE(fake::wait_until([&] { return desktop.badges.size() == 1; }));
        const fake::BadgeUpdate& update = desktop.badges[0];
        // The launcher entry is named from the application identifier, and the update's object
        // path must start with the launcher-entry prefix.
        EXPECT_EQ(update.entry, std::string("application://") + identifier + ".desktop");
        EXPECT_TRUE(update.path.starts_with("/com/canonical/unity/launcherentry/")) << update.path;
        EXPECT_EQ(update.count, row.expected_count);
        EXPECT_EQ(update.count_visible, row.expected_visible);
    }

    desktop.badges.clear();
    // A window label that is unknown is refused with not_found. The settle that follows checks
    // that no launcher update was sent anyway.
    host::Result<void> missing = host::set_badge_count(app(), "nowhere", 3);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, host::ErrorCode::not_found);
    fake::settle(100);
    EXPECT_TRUE(desktop.badges.empty());
}

// --- opener ---------------------------------------------------------------------------------------

using Opener = Session;

// Returns everything the recorder script wrote, one URL per line. The result is empty when the
// file does not exist.
std::string opened_urls()
{
    std::ifstream in(test_home / "opened.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Opener, HandsTheUrlToTheDefaultApplication)
{
    build();
    // Clearing the file first keeps an earlier run's URL from satisfying the exact match below.
    std::filesystem::remove(test_home / "opened.txt");
    ASSERT_TRUE(host::open_url(app(), "https://example.test/page?q=1&r=2").ok());
    EXPECT_TRUE(fake::wait_until([] { return opened_urls() == "https://example.test/page?q=1&r=2\n"; }))
        << opened_urls();

    struct Row {
        std::string name;
        std::string url;
        host::ErrorCode code;
    };
    // A scheme with no registered handler fails at the system with failed; text that does not
    // parse as a URL is refused up front with invalid_argument. Either message must contain the
    // text as given.
    const std::vector<Row> rows{
        {"no application for the scheme", "varnelode-nohandler:thing", host::ErrorCode::failed},
        {"not a URL", "just words", host::ErrorCode::invalid_argument},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::Result<void> opened = host::open_url(app(), row.url);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, row.code);
        EXPECT_NE(opened.error().message.find(row.url), std::string::npos) << opened.error().message;
    }
}

TEST_F(Opener, ThePageCommandHandsTheSystemTheParsedUrl)
{
    build();
    open_window("page", "about:blank");
    struct Row {
        const char* name;
        std::string text;    // as the page wrote it
        std::string handed;  // the default application's argument
    };
    // Each row pairs the page's text with what the recorder receives. Tabs and line breaks are
    // dropped, surrounding blanks are trimmed, the scheme and host go lower case, and extra
    // slashes after the scheme are collapsed. Backslashes become slashes, and each non-ASCII byte
    // becomes one %XX escape.
    const std::vector<Row> rows{
        {"a plain address", "https://example.test/a?q=1", "https://example.test/a?q=1"},
        {"a tab and a line break", "https://example.test/a\tb\nc", "https://example.test/abc"},
        {"blanks around it", "  https://example.test/x  ", "https://example.test/x"},
        {"doubled slashes and capitals", "HTTPS:////EXAMPLE.test//x", "https://example.test//x"},
        {"a backslash for a slash", "https:\\\\example.test\\x", "https://example.test/x"},
        {"a non-ASCII path", "https://example.test/\xC3\xA9", "https://example.test/%C3%A9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(test_home / "opened.txt");
        // The page's argument travels as a JSON object with a single "url" field, the same shape a
        // page would send to the "host/opener/open_url" command.
        const std::string args = nlohmann::json{{"url", row.text}}.dump();
        const host::Reply reply = host::run_page_call(
            app(), host::PageCall{"page", "https://site.test/feed", "https://site.test/feed", "host/opener/open_url", args});
        EXPECT_FALSE(reply.rejection) << reply.rejection.value_or("");
        EXPECT_TRUE(fake::wait_until([&] { return opened_urls() == row.handed + "\n"; })) << opened_urls();
    }
}

// --- application menu -----------------------------------------------------------------------------

constexpr char check_text[] = "Show _hidden <i>files</i>";

// The host calls this menu factory when it builds each window's menu bar. It builds four submenus,
// and the standard items get host-supplied labels such as "Hide Varnelode", "Close Window" and
// "Paste", which the tests below look up.
host::Result<host::Menu> test_app_menu(host::App& app)
{
    host::Menu menu = made(host::new_menu(app));
    std::vector<host::MenuItem> product;
    product.push_back(made(host::new_standard_item(app, host::StandardItem::about, "About Varnelode",
                                                   host::AboutMetadata{"Varnelode", "0.2.4", "https://site.example"})));
    product.push_back(made(host::new_separator(app)));
    product.push_back(made(host::new_item(app, "settings", "Settings…", host::Enabled::yes, "CmdOrCtrl+,")));
    product.push_back(made(host::new_standard_item(app, host::StandardItem::hide)));
    product.push_back(made(host::new_standard_item(app, host::StandardItem::hide_others)));
    product.push_back(made(host::new_standard_item(app, host::StandardItem::show_all)));
    product.push_back(made(host::new_standard_item(app, host::StandardItem::quit)));
    (void)host::append(app, menu, made(host::new_submenu(app, "Varnelode", host::Enabled::yes, std::move(product))));

    std::vector<host::MenuItem> file;
    file.push_back(made(host::new_item(app, "new_stream", "New Stream…", host::Enabled::yes, "CmdOrCtrl+N")));
    file.push_back(made(host::new_standard_item(app, host::StandardItem::close_window)));
    (void)host::append(app, menu, made(host::new_submenu(app, "File", host::Enabled::yes, std::move(file))));

    std::vector<host::MenuItem> edit;
    edit.push_back(made(host::new_standard_item(app, host::StandardItem::undo)));
    edit.push_back(made(host::new_standard_item(app, host::StandardItem::paste)));
    (void)host::append(app, menu, made(host::new_submenu(app, "Edit", host::Enabled::yes, std::move(edit))));

    std::vector<host::MenuItem> view;
    view.push_back(made(host::new_item(app, "reload", "Reload", host::Enabled::yes, "CmdOrCtrl+R")));
    // The check item's text carries an underscore and tags so the tests can check it is shown
    // literally. Its shortcut, Ctrl+Shift+H, is fired directly in
    // CheckMarkFlipsOnceWhereverItIsChosen.
    view.push_back(
        made(host::new_check_item(app, "hidden", check_text, host::Enabled::yes, host::Checked::no, "CmdOrCtrl+Shift+H")));
    (void)host::append(app, menu, made(host::new_submenu(app, "View_1", host::Enabled::yes, std::move(view))));
    return menu;
}

GtkWidget* menu_bar(host::App& app, const std::string& label)
{
    // Yields null when the window has no menu bar or its widget is not a GtkMenuBar. Callers
    // assert on that null.
    GtkWidget* bar = host::gtk::find_window(app, label)->menu_bar;
    return bar && GTK_IS_MENU_BAR(bar) ? bar : nullptr;
}

// Depth-first search by exact label. Non-items and separators are skipped; an item whose label
// does not match is searched through its submenu. The first match in widget order wins.
GtkWidget* find_widget(GtkWidget* shell, const std::string& text)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        if (!GTK_IS_MENU_ITEM(widget) || GTK_IS_SEPARATOR_MENU_ITEM(widget))
            continue;
        if (const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget)); label && text == label)
            found = widget;
        else if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            found = find_widget(submenu, text);
    }
    g_list_free(children);
    return found;
}

class AppMenu : public Session {
protected:
    // Every window opened in these tests gets its menu bar from test_app_menu, so any window can
    // be driven through choose().
    void SetUp() override { build(test_app_menu); }

    void choose(const std::string& window, const std::string& text)
    {
        GtkWidget* bar = menu_bar(app(), window);
        ASSERT_NE(bar, nullptr);
        GtkWidget* item = find_widget(bar, text);
        ASSERT_NE(item, nullptr) << text;
        // Activates the item directly, as a click would, without opening the menu. An ASSERT above
        // returns from this helper only.
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }

    bool visible(const std::string& label)
    {
        return gtk_widget_get_visible(GTK_WIDGET(host::gtk::find_window(app(), label)->window)) != FALSE;
    }
};

TEST_F(AppMenu, AcceleratorNotation)
{
    struct Row {
        std::string name;
        std::string text;
        guint key;
        GdkModifierType modifiers;
    };
    // "CmdOrCtrl" and "CommandOrControl" both map to the Control mask, and letter keys are taken
    // in lower case. "Plus" and a second "+" both name the plus key, and a function key may stand
    // alone.
    const std::vector<Row> good{
        {"comma", "CmdOrCtrl+,", GDK_KEY_comma, GDK_CONTROL_MASK},
        {"letter keys are taken lower-case", "CmdOrCtrl+N", GDK_KEY_n, GDK_CONTROL_MASK},
        {"reload", "CmdOrCtrl+R", GDK_KEY_r, GDK_CONTROL_MASK},
        {"open", "CmdOrCtrl+O", GDK_KEY_o, GDK_CONTROL_MASK},
        {"quit", "CmdOrCtrl+Q", GDK_KEY_q, GDK_CONTROL_MASK},
        {"two modifiers", "Shift+CmdOrCtrl+Z", GDK_KEY_z, GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK)},
        {"plus written out", "CommandOrControl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
        {"plus as the key", "Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
        {"function key alone", "F11", GDK_KEY_F11, GdkModifierType(0)},
        {"alt", "Alt+Left", GDK_KEY_Left, GDK_MOD1_MASK},
    };
    for (const Row& row : good) {
        SCOPED_TRACE(row.name);
        host::Result<host::gtk::Accelerator> parsed = host::gtk::parse_accelerator(row.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed->key, row.key);
        EXPECT_EQ(parsed->modifiers, row.modifiers);
        EXPECT_TRUE(host::new_item(app(), "x", "X", host::Enabled::yes, row.text).ok());
    }

    // Refused cases: an empty key, an unknown modifier, an unknown key name, F25, a lone "+", a
    // modifier alone, a non-ASCII key, a bare letter, and a Shift-only letter. Both new_item and
    // new_check_item must refuse each one.
    const std::vector<std::string> bad{"CmdOrCtrl+", "Hyper+R", "CmdOrCtrl+Nope", "CmdOrCtrl+F25", "+", "Shift",
                                       "CmdOrCtrl+é", "R", "Shift+R"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        host::Result<host::MenuItem> item = host::new_item(app(), "x", "X", host::Enabled::yes, text);
        ASSERT_FALSE(item.ok());
        EXPECT_EQ(item.error().code, host::ErrorCode::invalid_argument);
        // The message must quote the rejected text, in double quotes, so a maintainer can find the
        // offending accelerator.
        EXPECT_NE(item.error().message.find("\"" + text + "\""), std::string::npos) << item.error().message;
        EXPECT_FALSE(host::new_check_item(app(), "x", "X", host::Enabled::yes, host::Checked::no, text).ok());
    }
}

TEST_F(AppMenu, MenuBarShowsTextsLiterallyInOrder)
{
    open_window("main");
    GtkWidget* bar = menu_bar(app(), "main");
    ASSERT_NE(bar, nullptr) << "the window has a menu bar";
    std::vector<std::string> titles;
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* child = children; child; child = child->next)
        titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(child->data)));
    g_list_free(children);
    EXPECT_EQ(titles, (std::vector<std::string>{"Varnelode", "File", "Edit", "View_1"}));

    for (const std::string text : {"View_1", check_text, "Settings…", "About Varnelode", "Hide Varnelode", "Paste"}) {
        SCOPED_TRACE(text);
        GtkWidget* item = find_widget(bar, text);
        ASSERT_NE(item, nullptr);
        // use_underline must be off, or "_" would become a mnemonic. The child label's text must
        // equal the given text, so the tags are not parsed as markup.
        EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item)));
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), text.c_str()) << "shown as written, no markup";
    }
}

TEST_F(AppMenu, AcceleratorsChooseTheirItems)
{
    open_window("main");
    GtkWindow* window = host::gtk::find_window(app(), "main")->window;
    // The menu bar stays hidden until Alt is pressed, but its accelerators are bound to the window
    // regardless.
    ASSERT_FALSE(gtk_widget_get_visible(menu_bar(app(), "main"))) << "the bar waits for Alt; its shortcuts do not";
    struct Row {
        std::string name;
        guint key;
        std::string id;
    };
    const std::vector<Row> rows{
        {"Ctrl+comma", GDK_KEY_comma, "settings"},
        {"Ctrl+N", GDK_KEY_n, "new_stream"},
        {"Ctrl+R", GDK_KEY_r, "reload"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen.clear();
        // Fires the window's accelerator groups with the key and Control. It returns true only
        // when some group handles the key, and exactly one event must follow per shortcut.
        EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), row.key, GDK_CONTROL_MASK));
        EXPECT_TRUE(fake::wait_until([&] { return saw("app", row.id); }));
        EXPECT_EQ(seen.size(), 1u);
    }
    seen.clear();
    // Ctrl+V has no accelerator on the window, so the key is left for the web view.
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_v, GDK_CONTROL_MASK))
        << "the web view keeps the editing keys";
}

// The mark of a check item is the application's: chosen in any menu that has the item, or by its
// shortcut, it flips once in the host's records and in every widget, and the handlers read the new mark.
TEST_F(AppMenu, CheckMarkFlipsOnceWhereverItIsChosen)
{
    open_window("main");
    open_window("settings");
    host::StatusIconOptions icon;
    icon.id = status_icon_id;
    icon.image = disc_image();
    icon.tooltip = "Varnelode";
    icon.menu = made(host::new_menu(app()));
    ASSERT_TRUE(host::append(app(), icon.menu,
                             made(host::new_check_item(app(), "hidden", "Hidden", host::Enabled::yes, host::Checked::no, "")))
                    .ok());
    ASSERT_TRUE(host::create_status_icon(app(), std::move(icon)).ok());
    // The icon's menu widget is found through the services' map by the icon id. at() throws if the
    // icon is not there.
    GtkWidget* icon_item = host::gtk::find_item_widget(host::gtk::services(app()).status_icons.at(status_icon_id)->menu, "hidden");
    ASSERT_NE(icon_item, nullptr);

    std::vector<bool> read;
    app().core.builder.menu_handlers.push_back([&](host::App& running, const host::MenuEvent& event) {
        if (event.id == "hidden")
            read.push_back(host::menu_item_checked(running, "hidden").value());
    });
    // Reads the host's own record of the icon menu's first item, the "hidden" check item appended
    // above, to confirm the record flips along with the widgets.
    const auto icon_record = [&] {
        const host::MenuItem& item = host::status_icon_entry(app(), status_icon_id)->menu.items.at(0);
        return item.checked;
    };
    struct Row {
        std::string name;
        std::function<void()> choose;
        bool mark;
    };
    // The rows run in order and share one mark, which starts unchecked, so the expected mark
    // alternates: true, false, true, false. Reordering or removing a row changes every later
    // expectation.
    const std::vector<Row> rows{
        {"the main window's menu bar", [&] { choose("main", check_text); }, true},
        {"the status-bar icon's menu", [&] { gtk_menu_item_activate(GTK_MENU_ITEM(icon_item)); }, false},
        {"the shortcut in the settings window",
         [&] {
             EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(host::gtk::find_window(app(), "settings")->window), GDK_KEY_h,
                                                   GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
         },
         true},
        {"the settings window's menu bar", [&] { choose("settings", check_text); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen.clear();
        read.clear();
        row.choose();
        ASSERT_TRUE(fake::wait_until([&] { return saw("app", "hidden"); }));
        // A mark set as a choice would have queued one by now.
        ASSERT_TRUE(fake::wait_until([&] { return host::gtk::services(app()).pending_events.empty(); }));
        EXPECT_EQ(seen.size(), 1u) << "setting the other widgets' marks is no choice of the user";
        EXPECT_EQ(read, std::vector<bool>{row.mark}) << "the handler reads the mark already flipped";
        EXPECT_EQ(host::menu_item_checked(app(), "hidden").value(), row.mark);
        EXPECT_EQ(icon_record(), row.mark);
        // Both windows' menu bars and the icon's item must all show the same mark after each row.
        for (const std::string window : {"main", "settings"}) {
            SCOPED_TRACE(window);
            GtkWidget* item = find_widget(menu_bar(app(), window), check_text);
            EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE, row.mark);
        }
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(icon_item)) != FALSE, row.mark);
    }
}

// Two clicks before the loop runs the first choice: GTK flips the widget twice at once, and each
// handler still reads the mark that its own choice made.
TEST_F(AppMenu, ChoicesMadeBeforeTheLoopRunsEachReadTheirOwnMark)
{
    open_window("main");
    std::vector<bool> read;
    app().core.builder.menu_handlers.push_back([&](host::App& running, const host::MenuEvent& event) {
        if (event.id == "hidden")
            read.push_back(host::menu_item_checked(running, "hidden").value());
    });
    GtkWidget* item = find_widget(menu_bar(app(), "main"), check_text);
    ASSERT_NE(item, nullptr);
    // Both activations happen before the loop runs. GTK flips the widget twice, but the handlers
    // still read true and then false, in the order of their own choices.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(fake::wait_until([&] { return read.size() == 2; }));
    EXPECT_EQ(read, (std::vector<bool>{true, false}));
    EXPECT_FALSE(host::menu_item_checked(app(), "hidden").value());
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
}

// Runs a script in the page and answers its value as text.
std::string page_value(WebKitWebView* view, const char* script)
{
    // The callback writes through a pointer to outcome. done tells the wait below that the value
    // is filled in.
    struct Outcome {
        bool done = false;
        std::string value;
    } outcome;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            // On success the value is converted to text. On failure the text is "error: " followed
            // by the message, so a failed comparison shows the script's error.
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                gchar* text = jsc_value_to_string(value);
                out->value = text;
                g_free(text);
                g_object_unref(value);
            } else {
                out->value = std::string("error: ") + error->message;
                g_error_free(error);
            }
            out->done = true;
        },
        &outcome);
    // Waits up to 10 seconds for the script's answer.
    EXPECT_TRUE(fake::wait_until([&] { return outcome.done; }, 10000));
    return outcome.value;
}

TEST_F(AppMenu, EditingItemsActOnThatWindowsPage)
{
    // Both windows load the same page with a textarea. This is how the test tells that an editing
    // command reached only the chosen window.
    open_window("main", "data:text/html,<textarea id=t></textarea>");
    open_window("settings", "data:text/html,<textarea id=t></textarea>");
    WebKitWebView* view = host::gtk::find_window(app(), "main")->webview;
    // The page loads asynchronously, so the script is retried for up to 20 seconds until the
    // textarea exists.
    ASSERT_TRUE(fake::wait_until([&] { return page_value(view, "String(!!document.getElementById('t'))") == "true"; },
                                 20000));
    GtkWindow* window = host::gtk::find_window(app(), "main")->window;
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // The wait's result is not checked. The assertion below, that the textarea holds focus, is
    // what the test relies on.
    fake::wait_until([&] { return gtk_window_is_active(window) != FALSE; }, 2000);
    ASSERT_EQ(page_value(view, "document.getElementById('t').focus(); document.activeElement.id"), "t");

    const std::string text = "pasted <b>text</b> & more";
    // The clipboard text contains tags and an ampersand, so a paste that inserted markup would not
    // match the value exactly. The 100 ms settle lets the clipboard take the text before Paste.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
    fake::settle(100);
    const char* value = "document.getElementById('t').value";
    choose("main", "Paste");
    EXPECT_TRUE(fake::wait_until([&] { return page_value(view, value) == text; })) << page_value(view, value);
    choose("main", "Undo");
    // Undo must remove the pasted text, leaving the textarea empty.
    EXPECT_TRUE(fake::wait_until([&] { return page_value(view, value).empty(); })) << page_value(view, value);
    EXPECT_EQ(page_value(host::gtk::find_window(app(), "settings")->webview, value), "")
        << "the other window's page is untouched";
}

TEST_F(AppMenu, StandardItemsActOnTheApplication)
{
    open_window("main");
    open_window("create");
    open_window("settings");

    std::vector<std::string> close_requests;
    // Only "create" gets this handler, which records the close request and prevents the close. The
    // window therefore stays open after "Close Window".
    ASSERT_TRUE(host::on_window_event(app(), "create", [&](host::App&, host::WindowEvent& event) {
                    if (event.kind == host::WindowEventKind::close_requested) {
                        close_requests.push_back(event.label);
                        host::prevent_close(event);
                    }
                }).ok());
    choose("create", "Close Window");
    EXPECT_TRUE(fake::wait_until([&] { return close_requests.size() == 1; }));

    choose("main", "About Varnelode");
    GtkAboutDialog* about = nullptr;
    ASSERT_TRUE(fake::wait_until([&] {
        // Every poll lists the toplevel windows afresh and keeps the last visible About dialog.
        // The list is freed on each pass.
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* window = toplevels; window; window = window->next) {
            if (GTK_IS_ABOUT_DIALOG(window->data) && gtk_widget_get_visible(GTK_WIDGET(window->data)))
                about = GTK_ABOUT_DIALOG(window->data);
        }
        g_list_free(toplevels);
        return about != nullptr;
    }));
    EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Varnelode");
    EXPECT_STREQ(gtk_about_dialog_get_version(about), "0.2.4");
    // The dialog shows the program name and version from the metadata, but no website, even though
    // the metadata passes one.
    EXPECT_EQ(gtk_about_dialog_get_website(about), nullptr) << "the website is not shown";
    gtk_widget_destroy(GTK_WIDGET(about));

    // "Hide Others" is insensitive in this test.
    EXPECT_FALSE(gtk_widget_get_sensitive(find_widget(menu_bar(app(), "main"), "Hide Others")))
        << "nothing for Hide Others to do here";
    // "settings" is hidden through the host before Hide. Show All must then bring back only the
    // windows that Hide hid.
    ASSERT_TRUE(host::hide_window(app(), "settings").ok());
    choose("main", "Hide Varnelode");
    EXPECT_FALSE(visible("main"));
    EXPECT_FALSE(visible("create"));
    choose("main", "Show All");
    EXPECT_TRUE(visible("main"));
    EXPECT_TRUE(visible("create"));
    EXPECT_FALSE(visible("settings")) << "a window the application hid itself stays hidden";
    EXPECT_TRUE(seen.empty()) << "standard items deliver no menu events";
}

// --- a whole application ---------------------------------------------------------------------------

struct Child {
    // pid is the spawned child's, and output_fd is the read end of its stdout pipe. exited and
    // wait_status are filled in by the child watch callback.
    GPid pid = 0;
    int output_fd = -1;
    bool exited = false;
    int wait_status = 0;
};

// Reads until end of file or a read error. It blocks until the writer closes, so it is called only
// after the child has exited.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

TEST(WholeApplication, RunsAgainstTheDesktopAndEndsBothWays)
{
    struct Row {
        std::string name;
        std::string item;
        std::string output;
    };
    // The same application is quit in two ways. The status-bar menu's "Quit" goes through an exit
    // request, so its output shows "exit_requested". The application menu's standard Quit does
    // not.
    const std::vector<Row> rows{
        {"the status-bar menu's exit request", "Quit", "ready\nmenu quit\nexit_requested\nexit\n"},
        {"the application menu's standard Quit: no exit request", "Quit through the application menu",
         "ready\nmenu menu-quit\nexit\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The panel comes up once the icon's item is on the bus, as in StatusIconTest.
        fake::Desktop desktop({.watcher = false});
        Child child;
        gchar* argv[] = {const_cast<gchar*>(WHOLE_APP_PATH), nullptr};
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves reaping to the child watch below, which is what reports
        // the exit status. Only the child's stdout is piped back.
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                             &child.pid, nullptr, &child.output_fd, nullptr, &error))
            << error->message;
        // The callback writes into child, a local of this row. The row waits for exited before it
        // ends.
        g_child_watch_add(child.pid, [](GPid, gint status, gpointer data) {
            auto* watched = static_cast<Child*>(data);
            watched->exited = true;
            watched->wait_status = status;
        }, &child);

        ASSERT_TRUE(fake::wait_until([&] { return !desktop.notifications.empty() && !desktop.badges.empty(); }, 20000))
            << "the application set its badge and notified";
        // The badge's sender is the child's unique bus name. It is used to confirm that the
        // exported status item and the registered item come from the same process.
        const std::string application = desktop.badges[0].sender;
        ASSERT_TRUE(fake::wait_until([&] { return desktop.exports_status_item(application); }, 20000))
            << "the application's icon is on the bus";
        ASSERT_NO_FATAL_FAILURE(desktop.start_watcher());
        ASSERT_TRUE(fake::wait_until([&] { return !desktop.items.empty(); }, 20000))
            << "the icon registers with the StatusNotifierWatcher";
        EXPECT_EQ(desktop.items[0].sender, application);
        EXPECT_EQ(desktop.notifications[0].app_name, "com.example.varnelode.whole");
        EXPECT_EQ(desktop.notifications[0].summary, "<b>Ben</b> & Jo");
        // The summary arrives as written, while the body arrives with its tags and ampersand
        // escaped as entities.
        EXPECT_EQ(desktop.notifications[0].body, "said &lt;i&gt;hi&lt;/i&gt; &amp; left");
        EXPECT_EQ(desktop.badges[0].count, 5);
        EXPECT_TRUE(desktop.badges[0].count_visible);

        const fake::RegisteredItem item = desktop.items[0];
        ASSERT_TRUE(fake::wait_until([&] { return desktop.menu_exported(item); }, 20000)) << "its menu is on the bus";
        const std::string icon_dir = desktop.item_properties(item)["IconThemePath"];
        EXPECT_TRUE(std::filesystem::exists(icon_dir));
        const std::optional<fake::MenuNode> root = desktop.menu_layout(item);
        ASSERT_TRUE(root.has_value());
        // The child's status menu has five entries. Its labels with tags and an underscore must
        // still be shown literally.
        ASSERT_EQ(root->children.size(), 5u);
        EXPECT_EQ(fake::shown_text(root->children[0].label), "Open <b>Varnelode</b>");
        EXPECT_EQ(fake::shown_text(root->children[1].label), "Pause_1");
        EXPECT_EQ(root->children[2].type, "separator");

        // Finds the node labelled with this row's item text, so one loop can drive both ways of
        // quitting.
        const fake::MenuNode* quit = fake::find_node(*root, row.item);
        ASSERT_NE(quit, nullptr);
        desktop.click(item, quit->id);
        ASSERT_TRUE(fake::wait_until([&] { return child.exited; }, 20000));
        // Passes only when the child exited normally with status 0. The raw wait status is printed
        // otherwise.
        EXPECT_TRUE(WIFEXITED(child.wait_status) && WEXITSTATUS(child.wait_status) == 0) << child.wait_status;
        EXPECT_EQ(read_all(child.output_fd), row.output);
        close(child.output_fd);
        g_spawn_close_pid(child.pid);
        // The icon directory existed while the child ran. The child's clean-up on exit must remove
        // it.
        EXPECT_FALSE(std::filesystem::exists(icon_dir)) << "the exit clean-up removes the icon files";
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // With the "threadsafe" style, each death test re-runs this binary from main, so the child
    // makes its own temporary home and starts with no bus connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // XDG directories of this process alone: the opener's default application is a recorder, and the
    // icon files land where the test can watch them go.
    gchar* home = g_dir_make_tmp("services-test-XXXXXX", nullptr);
    test_home = home;
    g_free(home);
    // The data, config and runtime directories live under one fresh temporary folder. Nothing the
    // tests write lands in the user's real directories.
    std::filesystem::create_directories(test_home / "data/applications");
    std::filesystem::create_directories(test_home / "config");
    std::filesystem::create_directories(test_home / "runtime");
    // The runtime directory is made owner-only (0700), as the XDG runtime directory rules require.
    std::filesystem::permissions(test_home / "runtime", std::filesystem::perms::owner_all);
    const std::filesystem::path recorder = test_home / "recorder.sh";
    // The recorder appends its first argument and a newline to opened.txt. The opener tests read
    // that file back through opened_urls.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (test_home / "opened.txt").string() << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    // The desktop entry passes one URL through %u and declares the https scheme. mimeapps.list
    // then makes the recorder the default https application.
    std::ofstream(test_home / "data/applications/recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(test_home / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
    // These variables are set before gtk_init and before any test runs, so every library lookup in
    // this process uses the private directories.
    g_setenv("XDG_DATA_HOME", (test_home / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (test_home / "config").c_str(), TRUE);
    g_setenv("XDG_RUNTIME_DIR", (test_home / "runtime").c_str(), TRUE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);

    gtk_init(&argc, &argv);
    const int status = RUN_ALL_TESTS();
    // Web processes end on their own time and may still write into the folder while it goes; a
    // folder left in /tmp must not turn a passing run into a failure.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(test_home, error);
        if (!error)
            break;
        g_usleep(50 * 1000);
    }
    return status;
}
