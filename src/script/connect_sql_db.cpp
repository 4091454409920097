/*
 * Opens and closes the run's target connection; opening also returns a status line that names the
 * database and ends in CR LF.
 */
#include "script/connect_sql_db.h"

#include "common/quoting.h"
#include "common/text.h"

namespace lumbrel {

std::string ConnectSQLDB(TargetConnection& target, const std::string& databasename,
                         const std::string& loginName, const std::string& loginPassword) {
  target.open(databasename, loginName, loginPassword);
  return "连接SQL数据库" + databasename + std::string(kCrLf);
}

void disConnectSQLDB(TargetConnection& target) {
  target.close();
}

}  // namespace lumbrel
