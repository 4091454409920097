#include "app/target_factory.h"

#include "output/odbc_connection.h"

namespace lumbrel::app {

std::unique_ptr<TargetConnection> localServerConnection() {
  // "(local)": the default instance on this machine, through the FreeTDS ODBC driver.
  return std::make_unique<OdbcConnection>(OdbcSettings{});
}

}  // namespace lumbrel::app
