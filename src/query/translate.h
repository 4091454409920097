#pragma once

#include <string>
#include <vector>

#include "source/catalogue.h"

// Jet SQL → T-SQL for SQL Server 2000: a stored query of the file turned into the body of the
// object that carries it on the server. Knows the catalogue and the common text layer, nothing of
// runs or windows.
namespace lumbrel::query {

enum class ObjectKind {
  View,       // CREATE VIEW [dbo].[name] AS <body>
  Function,   // CREATE FUNCTION [dbo].[name] (<parameters>) RETURNS TABLE AS RETURN (<body>)
  Procedure,  // CREATE PROCEDURE [dbo].[name] <parameters> AS <body>
  None,       // not carried: `problem` says why
};

// A parameter of a function or procedure, as T-SQL declares it.
struct Parameter {
  std::string name;      // T-SQL name with its "@", made unique and valid from the Jet name
  std::string type;      // T-SQL 2000 type: "datetime", "money", "nvarchar(255)", "int", ...
  std::string jet_name;  // the name the Jet query uses ("Forms![Orders]!OrderID", "Beginning Date")
};

struct Translation {
  ObjectKind kind = ObjectKind::None;
  // True when the query needs no rewriting at all: it is then written as the view generator
  // has always written views, and `body` is empty.
  bool as_written = false;
  std::string body;  // the SELECT (or action statement) in T-SQL, without CREATE ... AS
  std::vector<Parameter> parameters;
  // The stored queries (by their names in the catalogue) that the body reads: they must be
  // created first.
  std::vector<std::string> uses;
  // When kind is None: the query's construct that cannot be carried soundly, in a sentence for
  // the user (Simplified Chinese), e.g. "交叉表查询没有 IN 列表,列由数据决定".
  std::string problem;
};

Translation translateQuery(const Catalogue& catalogue, const Query& query);

}  // namespace lumbrel::query
