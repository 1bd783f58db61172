#include "context/building.h"
#include "context/context.h"
#include "context/generated.h"
#include "host/access.h"
#include "host/host.h"
#include "shell_fixture.h"

#include "varnelode/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

const std::uint8_t page_bytes[] = {1, 2, 3};

class ContextCreation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        host::AssetTable assets;
        assets.assets.emplace("/index.html", std::span<const std::uint8_t>(page_bytes));
        host::Result<host::Context> created = context::create_context(std::move(assets));
        ASSERT_TRUE(created.ok()) << created.error().message;
        s_context = new host::Context(std::move(created).value());
    }
    static void TearDownTestSuite()
    {
        delete s_context;
        s_context = nullptr;
    }
    static const host::Context& made() { return *s_context; }

private:
    static inline host::Context* s_context = nullptr;
};

TEST_F(ContextCreation, PackageInformation)
{
    const host::PackageInfo& package = made().package;
    EXPECT_EQ(package.name, "Varnelode");
    EXPECT_EQ(host::to_string(package.version), "0.2.4");
    EXPECT_TRUE(package.version.pre_release.empty());
    EXPECT_TRUE(package.version.build.empty());
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "Varnelode for Mac");
    EXPECT_EQ(package.package_name, "varnelode-desktop");
}

TEST_F(ContextCreation, Configuration)
{
    const host::Config& config = made().config;
    EXPECT_EQ(config.product_name, "Varnelode");
    EXPECT_EQ(config.version, "0.2.4");
    EXPECT_EQ(config.identifier, settings::bundle_id);
    EXPECT_TRUE(config.app.windows.empty());
    EXPECT_FALSE(config.app.tray_icon.has_value());
    EXPECT_TRUE(config.app.macos_private_api);
    EXPECT_FALSE(config.app.global_api_object);
    EXPECT_FALSE(config.app.security.csp.has_value());
    EXPECT_FALSE(config.app.security.dev_csp.has_value());
    EXPECT_FALSE(config.app.security.freeze_prototype);
    EXPECT_FALSE(config.app.security.asset_protocol);
    EXPECT_TRUE(config.app.security.asset_protocol_scope.empty());
    EXPECT_FALSE(config.app.security.isolated_pattern);
    EXPECT_EQ(config.build.frontend_dist, "../shell");
    EXPECT_TRUE(config.packaging.active);
    EXPECT_EQ(config.packaging.targets, "all");
    EXPECT_EQ(config.packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                                "icons/128x128@2x.png", "icons/icon.icns",
                                                                "icons/icon.png"}));
    ASSERT_EQ(config.plugins.size(), 1u);
    EXPECT_EQ(config.plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["varnelode-mac"]}})");
    EXPECT_EQ(host::deep_link_schemes(config), std::vector<std::string>{"varnelode-mac"});
}

TEST_F(ContextCreation, IconsAndScripts)
{
    const host::Context& context = made();
    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->height, 32u);
    EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
    // A view of the compiled-in constant, never a copy.
    EXPECT_EQ(context.default_window_icon->rgba.data(), context::generated::default_window_icon_rgba.data());
    EXPECT_FALSE(context.app_icon.has_value());
    EXPECT_FALSE(context.tray_icon.has_value());
    EXPECT_FALSE(context.global_api_scripts.has_value());
    EXPECT_EQ(context.pattern, host::Pattern::direct);
}

TEST_F(ContextCreation, DefaultWindowIconIsTheBundlesSmallestPng)
{
    std::ifstream in(std::string(VARNELODE_SOURCE_DIR) + "/app/icons/32x32.png", std::ios::binary);
    const std::vector<std::uint8_t> png(std::istreambuf_iterator<char>(in), {});
    const host::Result<host::Image> decoded = host::decode_png(png);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const std::span<const std::uint8_t> pixels = made().default_window_icon->rgba;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded->rgba.begin(), decoded->rgba.end()));
    // The margin is transparent; the middle is the opaque square (blue) or the creature (white).
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[(16 * 32 + 4) * 4 + 3], 255);
}

TEST_F(ContextCreation, TakesTheAssetTable)
{
    const host::AssetTable& assets = *made().assets;
    ASSERT_EQ(assets.assets.size(), 1u);
    // The pages stay where they are; only the table moved.
    EXPECT_EQ(assets.assets.at("/index.html").data(), page_bytes);
    EXPECT_TRUE(assets.global_hashes.empty());
    EXPECT_TRUE(assets.page_hashes.empty());
}

// The asset table that start-up hands to context creation, read back through the host's own decoder.
TEST(PlaceholderPage, TheRealAssetTableHoldsOnlyThePlaceholderInItsSixtyTwoBytes)
{
    host::AppHandle app = shell::start(testing_support::test_options());
    const host::AssetTable& assets = *host::context(*app).assets;
    ASSERT_EQ(assets.assets.size(), 1u);
    const host::Result<std::string> page = host::asset(assets, "/index.html");
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page.value(), "<!doctype html><meta charset=\"utf-8\"><title>Varnelode</title>\n");
    EXPECT_EQ(page.value().size(), 62u);
    // Stored compressed, not as the page's own bytes.
    EXPECT_NE(assets.assets.at("/index.html").size(), 62u);
    EXPECT_FALSE(host::asset(assets, "/other.html").ok());
}

TEST(ContextFailure, ParseFailuresNameTheErrorAndTheCallSite)
{
    const host::SourceLocation where = host::SourceLocation::current();
    std::vector<host::AccessEntry> row;
    const std::string_view windows[] = {"main"};
    const host::Result<void> remote = context::add_entry(row, "site/*", windows, {}, where);
    ASSERT_FALSE(remote.ok());
    const std::string prefix = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": unexpected error result: ";
    EXPECT_EQ(remote.error().message, prefix + "cannot parse URL pattern \"site/*\": a relative pattern needs a base URL");

    const std::string_view bad_windows[] = {"[main"};
    const host::Result<void> local = context::add_entry(row, context::local_pages, bad_windows, {}, where);
    ASSERT_FALSE(local.ok());
    EXPECT_EQ(local.error().message, prefix + "cannot parse glob pattern \"[main\": a character class is not closed");
    EXPECT_TRUE(row.empty());
}

} // namespace
