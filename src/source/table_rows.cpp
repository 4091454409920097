#include "source/table_rows.h"

#include "common/error.h"

namespace lumbrel {

std::unique_ptr<RowSource> fileRowSource(const std::string&, const Catalogue&) {
  throw LumbrelError("读取表的行尚未完成");
}

}  // namespace lumbrel
