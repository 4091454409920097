/*
 * Tests the generator of the ASP installer page in three parts: AspHeadStr's header,
 * AspCONNobjstr's opening of the CreateDB procedure, and Add_aspExec's closing form and helper
 * functions. Golden texts are written with "\n" and turned into CR LF by crlf. The closing part's
 * expected text comes from kClosingTemplate, whose @Field@ placeholders expectedClosing fills
 * through replaceAll. shopSettings gives a baseline run that each test varies. Parameterized cases
 * check that hostile values appear only escaped in the form fields, and that the assembled page
 * ends its script block only at its very end.
 */
#include "script/asp_page.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrel {
namespace {

// Golden texts are written with "\n"; the page uses CR LF throughout.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Every LF gets a CR put before it, so "a\nb" becomes "a\r\nb"; a text that already holds
    // "\r\n" would come out with "\r\r\n".
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // rewritten again and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The baseline run: its SaPassword is set only so tests can check that the sa password never
// reaches the page.
RunSettings shopSettings() {
  RunSettings s;
  s.SourcePath = "D:\\data\\shop.mdb";
  s.RunExec = ExecMode::Asp;
  s.OutputExt = ".Asp";
  s.NewDatabaseName = "shop";
  s.NewLoginName = "shop_login";
  s.NewLoginPassword = "secret";
  s.SaPassword = "sapw";
  return s;
}

// The closing part of the page, with @Field@ where a run's value goes.
constexpr std::string_view kClosingTemplate = R"asp(call OrvaneDB()

SUB Main()
   Response.write("<html><head></head><body topmargin=0><br><center><FORM METHOD=POST><table border=1><tr><td><table cellspacing=0 cellpadding=2 align=center border=0 width=""600"" style=""font-size:9pt"" bgcolor=#D4D0C8>")
   Response.write("<tr bgcolor=#A4D0F8><td colspan=2 align=center style=""font-size:9pt;color:#000000"" height=30><b>Access To SQL server 导入</b>(Tessaly2.0 Orvane脚本编写器创建 )</td></tr>")
   Response.write("<tr bgcolor=#667766><td colspan=2 height=1></td></tr>")
   Response.write("<tr><td align=right width=""30%"">Sa登陆密码:</td><td><input name=sapass type=password Value='@SaPassword@' style=""width:70%;"">(必须输入才能键库)</td></tr>")
   Response.write("<tr bgcolor=#667766><td colspan=2 height=1></td></tr>")
   Response.write("<tr><td align=right width=""30%"">要导入的Access数据库:</td><td><input name=DB_Name Value='@SourcePath@' style=""width:70%;""></td></tr>")
   
   Response.write("<tr><td align=right width=""30%"">新建SQL数据库名:</td><td><input name=NewDB_Name Value='@NewDatabaseName@' style=""width:70%;""></td></tr>")
   Response.write("<tr><td align=right>新建SQL数据库登陆名:</td><td><input name=loginName Value='@NewLoginName@' style=""width:70%;""></td></tr>")
   Response.write("<tr><td align=right>新建SQL数据库登陆密码:</td><td><input type=password name=loginPassword Value='@NewLoginPassword@' style=""width:70%;""></td></tr>")
   
   Response.write("<tr><td align=right>是否导入MDB数据到SQL</td><td><input name=DTS type=radio Value='1' checked>是 <input name=DTS type=radio Value='0'>否  </td></tr>")
   Response.write("<tr><td align=right></td><td><br><INPUT TYPE=submit name=CreateDB Value="" 确 定 ""><br><br>注:如果有外键则只建库结构再导入数据可能会出错,要导入的数据库必须和原来的编写SQL脚本的数据库结构一致</td></tr>")
   Response.write("</table></td></tr></table></FORM></center><body></html>")
End SUB

SUB OrvaneDB()
   dim NewDB_Name,loginName,loginpassword,sapass,DB_Name,DTS,Tstr
   NewDB_Name=questStr("NewDB_Name")
   loginName=questStr("loginName")
   loginpassword=questStr("loginpassword")
   sapass=questStr("sapass")
   DB_Name=questStr("DB_Name")
   DTS=questStr("DTS")
   if isNumeric(DTS) then 
       DTS=clng(DTS)
   else DTS=0
   end if
   if DTS=0 then 
       Tstr="创建完成" 
   else Tstr="创建完成,数据已经导入"
   end if
   if NewDB_Name<>"" then
       Call CreateDB(DB_Name,NewDB_Name,loginName,loginpassword,sapass,DTS)
       response.write vbcrlf & Tstr & "<br>连接字串:<br>CONNstr=""Provider=SQLOLEDB.1;Persist Security InFso=true;Data Source='(local)';Initial Catalog='" & shownValue(NewDB_Name) & "';User ID='" & shownValue(loginName) & "';Password='" & shownValue(loginpassword) & "';CONNect Timeout=30""<br>" & vbcrlf
   else
       call main()
   end if
End SUB

Function questStr(Str)
       Str=request(Str)
       Str=replace(Str,"'","")
       Str=Replace(Str,Chr(0),"")
       Str=Replace(Str," ","")
       questStr=Str
End Function

Function bracketName(Str)
       bracketName="[" & Replace(Str,"]","]]") & "]"
End Function

Function quoteText(Str)
       quoteText=Replace(Str,"'","''")
End Function

Function shownValue(Str)
       shownValue=Server.HTMLEncode(Replace(quoteText(Str),"""",""""""))
End Function

)asp";

std::string expectedClosing(const std::string& saField, const std::string& path,
                            const std::string& db, const std::string& login,
                            const std::string& password) {
  // CR LF conversion happens before the values go in, so a value's own line breaks are left as
  // they are, as the line_break case needs.
  std::string text = crlf(kClosingTemplate);
  text = replaceAll(text, "@SaPassword@", saField);
  text = replaceAll(text, "@SourcePath@", path);
  text = replaceAll(text, "@NewDatabaseName@", db);
  text = replaceAll(text, "@NewLoginName@", login);
  return replaceAll(text, "@NewLoginPassword@", password);
}

TEST(AspHeadStr, IsTheEightLineHeaderWithTheToolsComment) {
  // An apostrophe followed by 86 '=' characters is a VBScript comment line used as a ruler above
  // and below the tool's line.
  const std::string ruler = "'" + std::string(86, '=');
  for (ExecMode exec : {ExecMode::Script, ExecMode::Asp, ExecMode::Direct}) {
    const std::string head = AspHeadStr(exec);
    const std::string begin =
        crlf("<% @ LANGUAGE=\"VBSCRIPT\"%>\n<%Option Explicit\nresponse.buffer=true\n\n") + ruler +
        "\r\n";
    const std::string end = "\r\n" + ruler + "\r\n\r\n";
    ASSERT_EQ(head.substr(0, begin.size()), begin);
    ASSERT_EQ(head.substr(head.size() - end.size()), end);
    // The header is eight lines: five in begin (directive, Option Explicit, buffer, blank, ruler),
    // this single comment line, then the ruler and a blank line in end.
    const std::string line6 = head.substr(begin.size(), head.size() - begin.size() - end.size());
    EXPECT_EQ(line6.front(), '\'') << "line 6 is a VBScript comment";
    EXPECT_NE(line6.find(std::string("Lumbrel ") + LUMBREL_VERSION), std::string::npos);
    EXPECT_EQ(line6.find('\n'), std::string::npos);
  }
}

// The form's values enter SQL and the connection strings only through the page's quoting
// functions; the login gets the password typed into the form.
TEST(AspCONNobjstr, OpensCreateDbWithTheFormValuesQuoted) {
  const std::string expected =
      crlf(R"asp(SUB CreateDB(DB_Name,NewDB_Name,loginName,loginPassword,sapass,DTS)
DIM CONN,CONNstr
CONNStr="Provider=SQLOLEDB.1;Password='" & quoteText(sapass) & "';Persist Security InFso=true;User ID='sa';Initial Catalog='Master';Data Source='(local)';CONNect Timeout=30"
Set CONN=Server.CreateObject("ADODB.Connection")
CONN.open CONNStr

CONN.execute("Create Database " & bracketName(NewDB_Name))
CONN.close
CONNStr="Provider=SQLOLEDB.1;Password='" & quoteText(sapass) & "';Persist Security InFso=true;User ID='sa';Initial Catalog='" & quoteText(NewDB_Name) & "';Data Source='(local)';CONNect Timeout=30"
CONN.open CONNStr

CONN.execute("if not exists (select * from master.dbo.syslogins where loginname = N'" & quoteText(loginName) & "') BEGIN exec sp_addlogin N'" & quoteText(loginName) & "','" & quoteText(loginPassword) & "','" & quoteText(NewDB_Name) & "' End ")
CONN.execute("exec sp_adduser '" & quoteText(loginName) & "','" & quoteText(loginName) & "','db_owner'")
)asp");
  // None of shopSettings' values appear in the expected text: the procedure reads everything from
  // its parameters, which the form supplies.
  EXPECT_EQ(AspCONNobjstr(shopSettings(), ExecMode::Asp), expected);
}

TEST(Add_aspExec, IsTheClosingPartWithTheFormPrefilled) {
  // The sa field is expected empty even though shopSettings sets SaPassword to "sapw".
  EXPECT_EQ(Add_aspExec(shopSettings()),
            expectedClosing("", "D:\\data\\shop.mdb", "shop", "shop_login", "secret"));
}

TEST(Add_aspExec, NeverWritesTheSaPassword) {
  RunSettings s = shopSettings();
  s.SaPassword = "TopSecretSa";
  // The whole page is checked, not just the closing part, so the password can appear in none of
  // the three parts.
  const std::string page =
      AspHeadStr(ExecMode::Asp) + AspCONNobjstr(s, ExecMode::Asp) + Add_aspExec(s);
  EXPECT_EQ(page.find("TopSecretSa"), std::string::npos);
  EXPECT_NE(page.find("<input name=sapass type=password Value='' style="), std::string::npos);
}

TEST(Add_aspExec, NamesTheAccessFileAsTheServerSeesIt) {
  RunSettings s = shopSettings();
  // When ServerPath is set, it replaces SourcePath in the DB_Name field.
  s.ServerPath = "E:\\upload\\shop.mdb";
  EXPECT_EQ(Add_aspExec(s),
            expectedClosing("", "E:\\upload\\shop.mdb", "shop", "shop_login", "secret"));
}

// Hostile values must stay data: they may neither end a VBScript string literal, nor a SQL
// text, nor an HTML attribute, nor the page's script block ("%>").
struct EscapeCase {
  const char* label;
  const char* value;
  // For example, "o'k" is expected as "o&#39;k", because the field's Value is enclosed in
  // apostrophes.
  const char* inForm;  // as written into a form field's Value='...'
};

class AspEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(AspEscaping, PasswordAndFormValuesStayData) {
  const EscapeCase& c = GetParam();
  RunSettings s = shopSettings();
  s.NewLoginPassword = c.value;
  s.NewDatabaseName = c.value;
  s.NewLoginName = c.value;
  s.SourcePath = c.value;

  // The procedure takes every value from the form: none is written into it.
  EXPECT_EQ(AspCONNobjstr(s, ExecMode::Asp), AspCONNobjstr(shopSettings(), ExecMode::Asp));
  // All four fields carry the same hostile value, so each must come out as the same escaped text.
  EXPECT_EQ(Add_aspExec(s), expectedClosing("", c.inForm, c.inForm, c.inForm, c.inForm));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AspEscaping,
    ::testing::Values(
        EscapeCase{"plain", "abc", "abc"}, EscapeCase{"double_quote", "a\"b", "a&quot;b"},
        EscapeCase{"apostrophe", "o'k", "o&#39;k"}, EscapeCase{"ampersand", "a&b", "a&amp;b"},
        EscapeCase{"script_end", "x%>y", "x%&gt;y"}, EscapeCase{"markup", "<b>", "&lt;b&gt;"},
        EscapeCase{"line_break", "a\r\nb", "a\" & chr(13) & \"\" & chr(10) & \"b"},
        EscapeCase{"chinese", "密码", "密码"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.label; });

TEST(AspPage, AssembledPageClosesItsScriptBlockOnlyAtTheEnd) {
  RunSettings s = shopSettings();
  s.NewLoginPassword = "%>\"<%";
  s.SourcePath = "C:\\x%>.mdb";
  // "End SUB" closes the CreateDB procedure, which AspCONNobjstr leaves open, and the final
  // "\r\n%>" ends the script block the header opened.
  const std::string page = AspHeadStr(ExecMode::Asp) + AspCONNobjstr(s, ExecMode::Asp) +
                           "End SUB\r\n\r\n" + Add_aspExec(s) + "\r\n%>";
  // "%>" once in the language directive, once at the very end.
  EXPECT_EQ(page.find("%>"), std::string("<% @ LANGUAGE=\"VBSCRIPT\"").size());
  // Searching from index 30, past the directive, the next "%>" must be the final two characters,
  // even though the password and path both contain "%>".
  EXPECT_EQ(page.find("%>", 30), page.size() - 2);
  const std::string ending = "End Function\r\n\r\n\r\n%>";
  // Add_aspExec ends with "End Function" and two CR LF, which the appended "\r\n%>" follows.
  EXPECT_EQ(page.substr(page.size() - ending.size()), ending);
}

}  // namespace
}  // namespace lumbrel
