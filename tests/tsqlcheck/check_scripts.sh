#!/usr/bin/env bash
# Writes the SQL Server script of every .mdb fixture, with the queries translated (the default)
# and as written, and with the rows written into it (--data-copy inline; not for the fixtures of
# more than a few megabytes, whose scripts run to tens of megabytes of INSERTs of the same few
# shapes), and checks that every batch of each parses as T-SQL.
# Usage: check_scripts.sh LUMBREL_CLI CHECKER FIXTURES_DIR OUT_DIR
set -euo pipefail
cli=$1 checker=$2 fixtures=$3 out=$4

# Batches that Lumbrel writes as written and that do not parse, as "file:view". Only the views
# written as the query reads (--queries as-written) may be named here; every batch of a
# translated script must parse.
# Northwind's views that select DISTINCTROW, which is Jet's alone: SQL Server knows no such word
# (and its TOP after DISTINCTROW cannot parse either).
known_as_written=(
  "nwind:Alphabetical List of Products" "nwind:Catalog" "nwind:Category Sales for 1995"
  "nwind:Invoices" "nwind:Invoices Filter" "nwind:Order Details Extended"
  "nwind:Order Subtotals" "nwind:Orders Qry" "nwind:Product Sales for 1995"
  "nwind:Products Above Average Price" "nwind:Products by Category" "nwind:Quarterly Orders"
  "nwind:Sales by Category" "nwind:Sales Totals by Amount" "nwind:Summary of Sales by Quarter"
  "nwind:Summary of Sales by Year" "nwind:Ten Most Expensive Products"
)

rm -rf "$out"
mkdir -p "$out"
export LUMBREL_LOGIN_PASSWORD=checked
failed=0
while IFS= read -r file; do
  name=$(basename "$file" .mdb)
  modes=(translate as-written)
  if [ "$(stat -c %s "$file")" -le $((4 * 1024 * 1024)) ]; then
    modes+=(inline)
  fi
  for mode in "${modes[@]}"; do
    script="$out/$name.$mode.sql"
    options=(--queries "$mode")
    [ "$mode" = inline ] && options=(--data-copy inline)
    if ! "$cli" script "$file" "${options[@]}" --database checked -y -o "$script" \
        --encoding utf-8 >/dev/null 2>"$out/$name.$mode.err"; then
      echo "FAIL $file ($mode): lumbrel-cli script failed: $(cat "$out/$name.$mode.err")"
      failed=1
      continue
    fi
    report="$out/$name.$mode.check"
    if "$checker" "$script" >"$report" 2>&1; then
      continue
    fi
    # Each rejected batch is a line that names the file; the views known not to parse as
    # written are let through by name.
    while IFS= read -r line; do
      case "$line" in
        SUMMARY*) continue ;;
      esac
      allowed=0
      if [ "$mode" = as-written ]; then
        for known in "${known_as_written[@]}"; do
          if [[ "$name" == "${known%%:*}" && "$line" == *"[dbo].[${known#*:}] As "* ]]; then
            allowed=1
          fi
        done
      fi
      if [ "$allowed" = 0 ]; then
        echo "FAIL $file ($mode): $line"
        failed=1
      fi
    done <"$report"
  done
done < <(find "$fixtures" -name '*.mdb' | sort)
exit "$failed"
