#pragma once

#include <concepts>
#include <type_traits>

#include "source/catalogue.h"
#include "source/catalogue_part.h"
#include "source/jet_query.h"

// Each catalogue struct's members, listed once, under the names the `inspect` listing gives
// them. The listing and its reading back (catalogue_json.cpp) and the packed form in which a
// reading process hands its part back (catalogue_wire.cpp) are all made from these lists, so a
// member added to a struct and to its list appears in each.
namespace lumbrel {

template <typename T, typename U>
concept SameStruct = std::same_as<std::remove_const_t<T>, U>;

template <SameStruct<Column> T, typename F>
void eachField(T& c, F&& field) {
  field("name", c.name);
  field("ordinal", c.ordinal);
  field("data_type", c.data_type);
  field("max_length", c.max_length);
  field("default", c.default_text);
  field("nullable", c.nullable);
  field("auto_increment", c.auto_increment);
  field("increment", c.increment);
  field("long_binary", c.long_binary);
  field("precision", c.precision);
  field("scale", c.scale);
  field("fixed_length", c.fixed_length);
  field("early_dates", c.early_dates);
}

template <SameStruct<IndexColumn> T, typename F>
void eachField(T& k, F&& field) {
  field("name", k.name);
  field("descending", k.descending);
}

template <SameStruct<Index> T, typename F>
void eachField(T& index, F&& field) {
  field("name", index.name);
  field("unique", index.unique);
  field("primary_key", index.primary_key);
  field("foreign_key", index.foreign_key);
  field("columns", index.columns);
}

template <SameStruct<Table> T, typename F>
void eachField(T& table, F&& field) {
  field("name", table.name);
  field("columns", table.columns);
  field("indexes", table.indexes);
  field("recorded_rows", table.recorded_rows);
}

template <SameStruct<ForeignKeyRow> T, typename F>
void eachField(T& fk, F&& field) {
  field("fk_table", fk.fk_table);
  field("fk_name", fk.fk_name);
  field("fk_column", fk.fk_column);
  field("pk_table", fk.pk_table);
  field("pk_column", fk.pk_column);
  field("update_rule", fk.update_rule);
  field("delete_rule", fk.delete_rule);
  field("pk_name", fk.pk_name);
}

template <SameStruct<View> T, typename F>
void eachField(T& view, F&& field) {
  field("name", view.name);
  field("definition", view.definition);
  field("columns", view.columns);
}

template <SameStruct<QueryParameter> T, typename F>
void eachField(T& p, F&& field) {
  field("name", p.name);
  field("type", p.type);
}

template <SameStruct<Query> T, typename F>
void eachField(T& query, F&& field) {
  field("name", query.name);
  field("kind", query.kind);
  field("sql", query.sql);
  field("parameters", query.parameters);
  field("columns", query.columns);
}

// What one reading pass hands back, besides tables.
template <SameStruct<UnreadIndex> T, typename F>
void eachField(T& u, F&& field) {
  field("name", u.name);
  field("relationship", u.relationship);
}

template <SameStruct<RelationshipRow> T, typename F>
void eachField(T& rel, F&& field) {
  field("name", rel.name);
  field("grbit", rel.grbit);
  field("position", rel.position);
  field("table", rel.table);
  field("column", rel.column);
  field("referenced_table", rel.referenced_table);
  field("referenced_column", rel.referenced_column);
}

template <SameStruct<QueryRow> T, typename F>
void eachField(T& row, F&& field) {
  field("attribute", row.attribute);
  field("name1", row.name1);
  field("name2", row.name2);
  field("expression", row.expression);
  field("flag", row.flag);
}

template <SameStruct<StoredQuery> T, typename F>
void eachField(T& query, F&& field) {
  field("name", query.name);
  field("flags", query.flags);
  field("rows", query.rows);
}

template <SameStruct<CataloguePart> T, typename F>
void eachField(T& part, F&& field) {
  field("tables", part.tables);
  field("unread_indexes", part.unread_indexes);
  field("relationships", part.relationships);
  field("queries", part.queries);
}

// Whether T is one of the structs listed above.
template <typename T>
concept HasFields = requires(T& t) {
  eachField(t, [](const char*, auto&) {});
};

}  // namespace lumbrel
