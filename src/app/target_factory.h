#pragma once

#include <memory>

#include "script/target_connection.h"

namespace lumbrel::app {

// The connection a direct-mode run from the window uses: the SQL Server on this machine.
std::unique_ptr<TargetConnection> localServerConnection();

}  // namespace lumbrel::app
