// Application context creation, in this order: the configuration, the asset provider, the package
// information, the manifest table, the access table, the access checker, then the context itself.
// Everything is a compiled-in constant (context/generated.h); the only branches are the parse checks.
#include "context/context.h"

#include "context/building.h"
#include "context/generated.h"
#include "host/access.h"

#include "varnelode/settings.h"

namespace context {

host::Result<host::Context> create_context(host::AssetTable assets, host::SourceLocation where)
{
    host::Config config = generated::make_config();
    auto provider = std::make_unique<host::AssetTable>(std::move(assets));

    // The version is held parsed; the text is only needed until the context is complete.
    std::string version_text = settings::package_version;
    host::Result<host::Version> version = host::parse_version(version_text);
    if (!version)
        return unexpected_error(version.error(), where);
    host::PackageInfo package{std::string(config.product_name.value_or("")), std::move(version).value(), "",
                              settings::package_description, settings::package_name};

    host::ManifestTable manifests = generated::make_manifest_table();
    host::Result<host::AccessTable> table = generated::make_access_table(where);
    if (!table)
        return table.error();
    auto checker = host::make_access_checker(std::move(manifests), std::move(table).value());

    host::Context context;
    context.config = std::move(config);
    context.package = std::move(package);
    context.app_icon = std::nullopt;
    context.default_window_icon = host::ImageView{generated::default_window_icon_rgba, 32, 32};
    context.tray_icon = std::nullopt;
    context.checker = std::move(checker);
    context.assets = std::move(provider);
    context.pattern = host::Pattern::direct;
    context.global_api_scripts = std::nullopt;
    return context;
}

} // namespace context
