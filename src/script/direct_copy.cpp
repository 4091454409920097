#include "common/error.h"
#include "script/generators.h"

namespace lumbrel {

std::string copyRowsDirect(RunContext&) {
  throw LumbrelError("该数据导入方式尚未完成");
}

}  // namespace lumbrel
