// Prints every value of every user table of an Access file as npm's mdb-reader reads it, for a
// test that holds Lumbrel's own reading against a second, independent reader.
//
//   node dump.mjs MODULES_DIR FILE
//
// MODULES_DIR is the folder whose node_modules holds mdb-reader (scripts/setup-debian installs it).
// Output, one line each: "T" and a JSON object {"name", "columns", "rows"} starts a table (rows:
// the count its definition records); then each row
// as a JSON array of texts, a value's kind first: "b:1" Yes/No, "i:" whole, "r:" real (shortest
// round-trip text), "c:" currency and "n:" decimal (exact digits), "d:" date (ISO 8601,
// milliseconds, UTC), "t:" text, "x:" bytes in hex, "g:" GUID (upper case); null for NULL.
import { createRequire } from "node:module";
import { readFileSync, writeSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [modules, file] = process.argv.slice(2);
const require = createRequire(modules.replace(/\/*$/, "/"));
const { default: MDBReader } = await import(pathToFileURL(require.resolve("mdb-reader")).href);

function real(x) {
  return "r:" + (Object.is(x, -0) ? "-0" : String(x));
}

function text(value, type) {
  if (value === null || value === undefined) {
    return null;
  }
  switch (type) {
    case "boolean":
      return value ? "b:1" : "b:0";
    case "byte":
    case "integer":
    case "long":
    case "bigint":
      return "i:" + String(value);
    case "float":
    case "double":
      return real(value);
    case "currency":
      return "c:" + value;
    case "numeric":
      return "n:" + value;
    case "datetime":
      return "d:" + value.toISOString();
    case "text":
    case "memo":
      return "t:" + value;
    case "binary":
    case "ole":
      return "x:" + Buffer.from(value).toString("hex");
    case "repid":
      return "g:" + String(value).replace(/[{}]/g, "").toUpperCase();
    default:
      return "?:" + type;
  }
}

const reader = new MDBReader(readFileSync(file));
const lines = [];
let pending = 0;
const flush = () => {
  writeSync(1, lines.join(""));
  lines.length = 0;
  pending = 0;
};
for (const name of reader.getTableNames()) {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  lines.push(
    "T" +
      JSON.stringify({ name, columns: columns.map((c) => c.name), rows: table.rowCount }) +
      "\n",
  );
  for (const row of table.getData()) {
    lines.push(JSON.stringify(columns.map((c) => text(row[c.name], c.type))) + "\n");
    if (++pending >= 10000) {
      flush();
    }
  }
}
flush();
