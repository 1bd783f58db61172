// Application context creation: runs once, on the start-up thread.
#pragma once

#include "host/context.h"
#include "host/result.h"


namespace context {

// Makes the application context, taking the asset table by move. Fails when a compiled-in value does
// not parse; the error names the parser's error and the call site.
host::Result<host::Context> create_context(host::AssetTable assets,
                                           host::SourceLocation where = host::SourceLocation::current());

} // namespace context
