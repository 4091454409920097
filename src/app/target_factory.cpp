#include "app/target_factory.h"

namespace lumbrel::app {

std::unique_ptr<TargetConnection> localServerConnection() {
  throw TargetError("本程序版本尚不能连接SQL Server: 请改用“编写为SQLserver脚本”模式。");
}

}  // namespace lumbrel::app
