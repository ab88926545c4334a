// The connection test the configuration is saved with: both data sources
// opened and ended at once, as the service will open them. The desktop
// dialog and --configure get it here, so neither face reaches the access
// layer for it.
#pragma once

#include <memory>

#include "config/tinicio.h"
#include "platform/platform.h"

namespace shell {

// A checker that connects through ODBC; `ini` (when given) supplies the time
// limits the connections are made with.
std::unique_ptr<config::ConnectionChecker> MakeConnectionChecker(
    ui::Platform& platform, const config::TInicio* ini = nullptr);

}  // namespace shell
