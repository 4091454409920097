#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumbrel {

// OLE DB DATA_TYPE codes as the Jet provider reports them.
namespace oledb {
inline constexpr std::uint16_t kSmallInt = 2;
inline constexpr std::uint16_t kInteger = 3;
inline constexpr std::uint16_t kSingle = 4;
inline constexpr std::uint16_t kDouble = 5;
inline constexpr std::uint16_t kCurrency = 6;
inline constexpr std::uint16_t kDate = 7;
inline constexpr std::uint16_t kBoolean = 11;
inline constexpr std::uint16_t kUnsignedTinyInt = 17;
inline constexpr std::uint16_t kGuid = 72;
inline constexpr std::uint16_t kBinary = 128;
inline constexpr std::uint16_t kWChar = 130;
inline constexpr std::uint16_t kNumeric = 131;
}  // namespace oledb

enum class SourceFormat { Jet3, Jet4, Ace };

// Column::early_dates of a table whose rows could not all be read.
inline constexpr std::int64_t kUncountedDates = -1;

struct Column {
  std::string name;
  int ordinal = 0;                          // 1..n in table order, without gaps
  std::uint16_t data_type = 0;              // OLE DB DATA_TYPE
  std::int64_t max_length = 0;              // characters for text, bytes for binary; 0 for memo/OLE
  std::optional<std::string> default_text;  // COLUMN_DEFAULT as stored, quotes included
  bool nullable = true;                     // IS_NULLABLE
  bool auto_increment = false;
  std::int64_t increment = 1;  // step of an auto-increment column
  bool long_binary = false;    // ADO field type 205 (OLE Object)
  int precision = 0;           // numeric precision (Decimal)
  int scale = 0;               // numeric scale (Decimal)
  bool fixed_length = false;   // binary: every value takes max_length bytes
  // Date/Time values of the table's rows before 1753, which SQL Server's datetime cannot hold.
  std::int64_t early_dates = 0;  // kUncountedDates when the rows could not all be read
};

struct IndexColumn {
  std::string name;
  bool descending = false;
};

struct Index {
  std::string name;
  bool unique = false;
  bool primary_key = false;
  bool foreign_key = false;          // the index behind a relationship of the same name
  std::vector<IndexColumn> columns;  // key order
};

struct Table {
  std::string name;
  std::vector<Column> columns;  // ordinal order
  std::vector<Index> indexes;   // name order
  // Rows as the table's definition records them, 0 when it records none: the total a copy's
  // progress counts towards. It may be out of date after an unclean close; the rows actually
  // read are what a copy checks and reports.
  std::int64_t recorded_rows = 0;
};

// One row per column pair of an enforced relationship between user tables.
struct ForeignKeyRow {
  std::string fk_table;
  std::string fk_name;
  std::string fk_column;
  std::string pk_table;
  std::string pk_column;
  std::string update_rule;             // "CASCADE" or "NO ACTION"
  std::string delete_rule;             // "CASCADE" or "NO ACTION"
  std::optional<std::string> pk_name;  // the referenced key index, when there is one
};

// A stored select query without parameters.
struct View {
  std::string name;
  std::string definition;            // Jet SQL text, CR LF between clauses, ";" CR LF at the end
  std::vector<std::string> columns;  // result column names, "table.column" where Jet qualifies
};

// What kind of statement a stored query is, from MSysObjects' Flags & 0xF0.
enum class QueryKind {
  Select,
  Crosstab,
  Delete,
  Update,
  Append,
  MakeTable,
  DataDefinition,
  PassThrough,
  Union,
};

// A parameter the query declares (PARAMETERS clause), with its Jet type as declared
// ("DateTime", "Text", "Long", ...).
struct QueryParameter {
  std::string name;
  std::string type;
};

// Every stored query of the file, of whatever kind.
struct Query {
  std::string name;
  QueryKind kind = QueryKind::Select;
  std::string sql;  // Jet SQL as Access writes it
  std::vector<QueryParameter> parameters;
  std::vector<std::string> columns;  // result column names (select, union, crosstab)
};

// Everything a run asks of the source file, read once when it is opened.
struct Catalogue {
  std::string file;
  SourceFormat format = SourceFormat::Jet4;
  std::vector<Table> tables;                // user tables, name order
  std::vector<ForeignKeyRow> foreign_keys;  // by fk_table, fk_name, pair order
  std::vector<View> views;                  // name order
  std::vector<Query> queries;               // every stored query, name order
  // What the file holds but could not be read (each a sentence for the user), so that a run can
  // say what it leaves out instead of dropping it silently.
  std::vector<std::string> warnings;

  // Positions by name, made once by indexCatalogue() (schema_questions.h) so that a question
  // costs the same however many tables the file has. A catalogue built or changed by hand
  // without it is answered by scanning.
  struct Lookup {
    bool built = false;
    std::size_t table_count = 0;
    std::size_t foreign_key_count = 0;
    std::unordered_map<std::string, std::size_t> tables;
    // The names of the foreign keys by referencing table, as the rows give them.
    std::unordered_map<std::string, std::vector<std::string>> foreign_keys;
    // The table found last: the generators ask one table question after another. A catalogue
    // is asked from one thread at a time.
    mutable std::size_t last_found = static_cast<std::size_t>(-1);
  } lookup;
};

}  // namespace lumbrel
