#pragma once

#include <string>

#include "script/target_connection.h"

namespace lumbrel {

// Opens the target connection on the database with the login and returns the status text
// "连接SQL数据库" + databasename + CR LF. The password goes to the connection only.
std::string ConnectSQLDB(TargetConnection& target, const std::string& databasename,
                         const std::string& loginName, const std::string& loginPassword);

// Closes the target connection.
void disConnectSQLDB(TargetConnection& target);

}  // namespace lumbrel
