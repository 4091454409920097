#include "query/translate.h"

namespace lumbrel::query {

Translation translateQuery(const Catalogue&, const Query& query) {
  Translation t;
  if (query.kind == QueryKind::Select && query.parameters.empty()) {
    t.kind = ObjectKind::View;
    t.as_written = true;
    return t;
  }
  t.problem = "尚不能翻译此类查询";
  return t;
}

}  // namespace lumbrel::query
