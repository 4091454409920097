#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/error.h"
#include "script/value_literals.h"

namespace lumbrel {
namespace {

using Kind = Value::Kind;

Value whole(Kind kind, std::int64_t n) {
  return {.kind = kind, .whole = n};
}
Value real(Kind kind, double x) {
  return {.kind = kind, .real = x};
}
Value text(Kind kind, std::string s) {
  return {.kind = kind, .text = std::move(s)};
}

// Jet day numbers, counted by hand from 1899-12-30.
constexpr double kDay9999_12_31 = 2958465;
constexpr double kDay2000_01_01 = 36526;
constexpr double kDay0632_01_01 = -463126;
constexpr double kDay1753_01_01 = -53688;
constexpr double kSecondsPerDay = 86400;

// A text of `lines` lines of 99 "x" each, CR LF between them: over 4,000 characters with
// line breaks.
std::string longLines(int lines, const std::string& oneLine = std::string(99, 'x')) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += (i == 0 ? "" : "\r\n") + oneLine;
  }
  return s;
}

TEST(ValueLiterals, EachKindAsTheServerReadsIt) {
  const double kMaxDouble = std::numeric_limits<double>::max();
  const double kMaxSingle = std::numeric_limits<float>::max();
  struct Case {
    Value value;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {Value{}, "NULL"},
      {whole(Kind::Boolean, 1), "1"},
      {whole(Kind::Boolean, 0), "0"},
      {whole(Kind::Integer, 255), "255"},
      {whole(Kind::Integer, -2147483648LL), "-2147483648"},
      // Currency in ten-thousandths, its whole range exact.
      {whole(Kind::Currency, std::numeric_limits<std::int64_t>::min()), "-922337203685477.5808"},
      {whole(Kind::Currency, std::numeric_limits<std::int64_t>::max()), "922337203685477.5807"},
      {whole(Kind::Currency, -1), "-0.0001"},
      {whole(Kind::Currency, 0), "0.0000"},
      {whole(Kind::Currency, 123450), "12.3450"},
      {text(Kind::Decimal, "-99999999999999.9999"), "-99999999999999.9999"},
      {text(Kind::Decimal, "0"), "0"},
      // Dates in ISO 8601 with the T, to the millisecond.
      {real(Kind::Date, 0), "'1899-12-30T00:00:00.000'"},
      {real(Kind::Date, -1.25), "'1899-12-29T06:00:00.000'"},
      {real(Kind::Date, kDay2000_01_01 + 0.5), "'2000-01-01T12:00:00.000'"},
      {real(Kind::Date, kDay1753_01_01), "'1753-01-01T00:00:00.000'"},
      {real(Kind::Date, kDay9999_12_31 + 86399 / kSecondsPerDay), "'9999-12-31T23:59:59.000'"},
      // .999 would round up past the last day the server holds.
      {real(Kind::Date, kDay9999_12_31 + 86399.999 / kSecondsPerDay), "'9999-12-31T23:59:59.997'"},
      // Floats in exponent form, the shortest text that reads back the same.
      {real(Kind::Double, 0), "0e+00"},
      {real(Kind::Double, 0.1), "1e-01"},
      {real(Kind::Double, 123.456), "1.23456e+02"},
      {real(Kind::Double, kMaxDouble), "1.7976931348623157e+308"},
      {real(Kind::Double, -kMaxDouble), "-1.7976931348623157e+308"},
      {real(Kind::Single, static_cast<float>(0.1)), "1e-01"},
      {real(Kind::Single, 1.5), "1.5e+00"},
      // The largest single's short text 3.4028235e+38 lies past it: the exact double instead.
      {real(Kind::Single, kMaxSingle), "3.4028234663852886e+38"},
      {real(Kind::Single, -kMaxSingle), "-3.4028234663852886e+38"},
      // Texts as N'...' through sqlText.
      {text(Kind::Text, ""), "N''"},
      {text(Kind::Text, "中文测试"), "N'中文测试'"},
      {text(Kind::Text, "say \"it's\"\r\nnow"), "N'say \"it''s\"'+nchar(13)+nchar(10)+N'now'"},
      {text(Kind::Binary, ""), "0x"},
      {text(Kind::Binary, std::string("\0\x01\xff\0", 4)), "0x0001FF00"},
      {text(Kind::Guid, "00000000-0000-0000-0000-000000000000"),
       "'00000000-0000-0000-0000-000000000000'"},
      {text(Kind::Guid, "6B29FC40-CA47-1067-B31D-00DD010662DA"),
       "'6B29FC40-CA47-1067-B31D-00DD010662DA'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sqlLiteral(c.value), c.literal) << c.literal;
    EXPECT_EQ(literalFit(c.value), ValueFit::Fits) << c.literal;
  }
}

TEST(ValueLiterals, LongTexts) {
  // No control character: one literal, however long.
  const std::string memo(8890, 'm');
  EXPECT_EQ(sqlLiteral(text(Kind::Text, memo)), "N'" + memo + "'");

  // Over 4,000 characters with line breaks and tabs: one literal with them raw, since a sum of
  // pieces would be cut at 4,000.
  const std::string lines = longLines(50, "a\tb'c" + std::string(94, 'x'));
  ASSERT_GT(lines.size(), 4000U);
  std::string doubled;
  for (const char c : lines) {
    doubled += c == '\'' ? "''" : std::string(1, c);
  }
  EXPECT_EQ(literalFit(text(Kind::Text, lines)), ValueFit::Fits);
  EXPECT_EQ(sqlLiteral(text(Kind::Text, lines)), "N'" + doubled + "'");

  // Up to 4,000 characters the line breaks go through nchar().
  const std::string shortLines = longLines(40);  // 40 * 99 + 39 * 2 = 4038 bytes, too long
  const std::string fits = shortLines.substr(0, 4000);
  EXPECT_EQ(sqlLiteral(text(Kind::Text, fits)).find('\r'), std::string::npos);

  // Counted in characters, not bytes: 1,500 Chinese characters and a line break are far from the
  // limit though they take 4,500 bytes.
  std::string chinese;
  for (int i = 0; i < 1500; ++i) {
    chinese += "中";
  }
  EXPECT_EQ(sqlLiteral(text(Kind::Text, chinese + "\n")), "N'" + chinese + "'+nchar(10)");
  // A character past U+FFFF counts twice: 2,000 of them and a line break are 4,001.
  std::string faces;
  for (int i = 0; i < 2000; ++i) {
    faces += "\U0001F600";
  }
  EXPECT_EQ(sqlLiteral(text(Kind::Text, faces + "\n")), "N'" + faces + "\n'");
}

TEST(ValueLiterals, ValuesTheServerCannotHoldAreNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    ValueFit server;   // serverFit
    ValueFit literal;  // literalFit
  };
  const std::vector<Case> cases = {
      {real(Kind::Date, kDay0632_01_01), ValueFit::EarlyDate, ValueFit::EarlyDate},
      // 1752-12-31 23:59:59: a negative day number's fraction counts forward from its midnight.
      {real(Kind::Date, kDay1753_01_01 - 1 - 86399 / kSecondsPerDay), ValueFit::EarlyDate,
       ValueFit::EarlyDate},
      {real(Kind::Date, nan), ValueFit::DateOutOfRange, ValueFit::DateOutOfRange},
      {real(Kind::Date, kDay9999_12_31 + 1), ValueFit::DateOutOfRange, ValueFit::DateOutOfRange},
      {real(Kind::Date, -700000), ValueFit::DateOutOfRange, ValueFit::DateOutOfRange},
      {real(Kind::Double, nan), ValueFit::NotFinite, ValueFit::NotFinite},
      {real(Kind::Double, -inf), ValueFit::NotFinite, ValueFit::NotFinite},
      {real(Kind::Single, inf), ValueFit::NotFinite, ValueFit::NotFinite},
      // Long texts the script cannot carry: a line reading as the separator, another control
      // character. The server could hold them (direct mode sends them).
      {text(Kind::Text, longLines(50) + "\r\n  GO  \r\nmore"), ValueFit::Fits,
       ValueFit::LongTextWithControls},
      {text(Kind::Text, longLines(50) + "\ngo 3"), ValueFit::Fits, ValueFit::LongTextWithControls},
      {text(Kind::Text, longLines(50) + "\ngo"), ValueFit::Fits, ValueFit::LongTextWithControls},
      {text(Kind::Text, longLines(50) + "\x01"), ValueFit::Fits, ValueFit::LongTextWithControls},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serverFit(c.value), c.server) << sqlLiteral(c.value) << " " << c.value.real;
    EXPECT_EQ(literalFit(c.value), c.literal) << c.value.real;
    EXPECT_EQ(sqlLiteral(c.value), "NULL") << c.value.real;
  }
  // A line that only begins like the separator is a line of text.
  EXPECT_EQ(literalFit(text(Kind::Text, longLines(50) + "\r\ngone\r\n_go")), ValueFit::Fits);
}

TEST(ValueLiterals, DamagedDecimalOrGuidTextIsRefused) {
  const std::vector<Value> cases = {
      text(Kind::Decimal, "1);DROP TABLE t--"),
      text(Kind::Decimal, ""),
      text(Kind::Decimal, "1."),
      text(Kind::Decimal, "-"),
      text(Kind::Decimal, "1e5"),
      text(Kind::Guid, "00000000-0000-0000-0000-00000000000"),
      text(Kind::Guid, "0000000000000-0000-0000-000000000000"),
      text(Kind::Guid, "00000000-0000-0000-0000-00000000000'"),
  };
  for (const Value& v : cases) {
    EXPECT_THROW(sqlLiteral(v), SourceError) << v.text;
  }
}

TEST(ValueLiterals, ShownValueAndReport) {
  Table t;
  t.name = "o'rders";
  t.columns = {{.name = "id", .ordinal = 1}, {.name = "when", .ordinal = 2}};
  const Row row = {whole(Kind::Integer, 7), real(Kind::Date, kDay0632_01_01 - 0.75)};
  EXPECT_EQ(shownValue(row[1]), "0632-01-01 18:00:00");
  EXPECT_EQ(rowKeyText(t, row, 3), "第 3 行");
  t.indexes = {{.name = "PrimaryKey", .primary_key = true, .columns = {{.name = "id"}}}};
  EXPECT_EQ(rowKeyText(t, row, 3), "主键 [id]=7 的行");
  EXPECT_EQ(nulledValueReport(t, t.columns[1], rowKeyText(t, row, 3), row[1], ValueFit::EarlyDate),
            "表 [dbo].[o'rders] 中主键 [id]=7 的行的列 [when] 的值 0632-01-01 18:00:00 早于 "
            "1753-01-01,SQL Server 的 datetime 不能保存,该值以 NULL 导入");

  // A key of texts, one holding a line break, stays on one line; a long text is cut.
  t.columns[0].name = "k";
  t.indexes[0].columns = {{.name = "k"}, {.name = "when"}};
  const Row texts = {text(Kind::Text, "a\nb"), text(Kind::Text, std::string(150, 'z'))};
  EXPECT_EQ(rowKeyText(t, texts, 1),
            "主键 [k]=a\\x0ab, [when]=" + std::string(100, 'z') + "…(共 150 个字符) 的行");
  EXPECT_EQ(shownValue(real(Kind::Double, std::numeric_limits<double>::quiet_NaN())), "NaN");
  EXPECT_EQ(shownValue(real(Kind::Single, -std::numeric_limits<double>::infinity())), "-inf");
}

}  // namespace
}  // namespace lumbrel
