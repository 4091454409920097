#include "script/asp_page.h"

#include <initializer_list>
#include <string_view>

#include "common/quoting.h"
#include "common/text.h"
#include "script/generator_text.h"

namespace lumbrel {
namespace {

std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& line : parts) {
    out += line;
    out += kCrLf;
  }
  return out;
}

// A value for an HTML attribute (the form's defaults are quoted with "'").
std::string htmlAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string formValue(std::string_view text) {
  return vbLiteral(htmlAttribute(text));
}

const std::string kSeparatorRow =
    R"asp(   Response.write("<tr bgcolor=#667766><td colspan=2 height=1></td></tr>"))asp";
const std::string kThreeSpaces = "   ";

// The page's own quoting of the values typed into its form, at request time.
std::string quotingFunctions() {
  return lines({
      // A form value as a bracketed SQL name, "]" doubled.
      "Function bracketName(Str)",
      R"asp(       bracketName="[" & Replace(Str,"]","]]") & "]")asp",
      "End Function",
      "",
      // A form value for the inside of a quoted SQL text or connection-string value, "'" doubled.
      "Function quoteText(Str)",
      R"asp(       quoteText=Replace(Str,"'","''"))asp",
      "End Function",
      "",
      // A form value as a value of the connection string shown on the page: quoted as the string
      // needs it, '"' doubled for the surrounding literal, and HTML-encoded.
      "Function shownValue(Str)",
      R"asp(       shownValue=Server.HTMLEncode(Replace(quoteText(Str),"""","""""")))asp",
      "End Function",
      "",
  });
}

}  // namespace

std::string AspHeadStr([[maybe_unused]] ExecMode exec) {
  const std::string ruler = "'" + std::string(86, '=');
  return lines({
      R"asp(<% @ LANGUAGE="VBSCRIPT"%>)asp",
      "<%Option Explicit",
      "response.buffer=true",
      "",
      ruler,
      std::string("'由 Lumbrel ") + LUMBREL_VERSION +
          " 编写: 把 Access 数据库升迁到本机 SQL Server 的安装页",
      ruler,
      "",
  });
}

// The form's values reach SQL only through the page's own quoting functions (bracketName,
// quoteText, defined at its end), so that no value typed into the form can end a name or a text.
// The login gets the password typed into the form, the one the page shows afterwards.
std::string AspCONNobjstr([[maybe_unused]] const RunSettings& settings,
                          [[maybe_unused]] ExecMode exec) {
  return lines({
      "SUB CreateDB(DB_Name,NewDB_Name,loginName,loginPassword,sapass,DTS)",
      "DIM CONN,CONNstr",
      R"asp(CONNStr="Provider=SQLOLEDB.1;Password='" & quoteText(sapass) & "';Persist Security InFso=true;User ID='sa';Initial Catalog='Master';Data Source='(local)';CONNect Timeout=30")asp",
      R"asp(Set CONN=Server.CreateObject("ADODB.Connection"))asp",
      "CONN.open CONNStr",
      "",
      R"asp(CONN.execute("Create Database " & bracketName(NewDB_Name)))asp",
      "CONN.close",
      R"asp(CONNStr="Provider=SQLOLEDB.1;Password='" & quoteText(sapass) & "';Persist Security InFso=true;User ID='sa';Initial Catalog='" & quoteText(NewDB_Name) & "';Data Source='(local)';CONNect Timeout=30")asp",
      "CONN.open CONNStr",
      "",
      R"asp(CONN.execute("if not exists (select * from master.dbo.syslogins where loginname = N'" & quoteText(loginName) & "') BEGIN exec sp_addlogin N'" & quoteText(loginName) & "','" & quoteText(loginPassword) & "','" & quoteText(NewDB_Name) & "' End "))asp",
      R"asp(CONN.execute("exec sp_adduser '" & quoteText(loginName) & "','" & quoteText(loginName) & "','db_owner'"))asp",
  });
}

std::string AspDataImport(const std::string& statements) {
  if (statements.empty()) {
    return "";
  }
  return kAspDataImportOpening + statements + kAspDataImportClosing;
}

std::string Add_aspExec(const RunSettings& settings) {
  // The page runs beside the SQL Server, so the Access file is named as the server sees it.
  const std::string& accessPath =
      settings.ServerPath.empty() ? settings.SourcePath : settings.ServerPath;
  return lines({
             "call OrvaneDB()",
             "",
             "SUB Main()",
             R"asp(   Response.write("<html><head></head><body topmargin=0><br><center><FORM METHOD=POST><table border=1><tr><td><table cellspacing=0 cellpadding=2 align=center border=0 width=""600"" style=""font-size:9pt"" bgcolor=#D4D0C8>"))asp",
             R"asp(   Response.write("<tr bgcolor=#A4D0F8><td colspan=2 align=center style=""font-size:9pt;color:#000000"" height=30><b>Access To SQL server 导入</b>(Tessaly2.0 Orvane脚本编写器创建 )</td></tr>"))asp",
             kSeparatorRow,
             // The sa password is never written into the page: the field starts empty.
             R"asp(   Response.write("<tr><td align=right width=""30%"">Sa登陆密码:</td><td><input name=sapass type=password Value='' style=""width:70%;"">(必须输入才能键库)</td></tr>"))asp",
             kSeparatorRow,
             R"asp(   Response.write("<tr><td align=right width=""30%"">要导入的Access数据库:</td><td><input name=DB_Name Value=')asp" +
                 formValue(accessPath) + R"asp(' style=""width:70%;""></td></tr>"))asp",
             kThreeSpaces,
             R"asp(   Response.write("<tr><td align=right width=""30%"">新建SQL数据库名:</td><td><input name=NewDB_Name Value=')asp" +
                 formValue(settings.NewDatabaseName) +
                 R"asp(' style=""width:70%;""></td></tr>"))asp",
             R"asp(   Response.write("<tr><td align=right>新建SQL数据库登陆名:</td><td><input name=loginName Value=')asp" +
                 formValue(settings.NewLoginName) + R"asp(' style=""width:70%;""></td></tr>"))asp",
             R"asp(   Response.write("<tr><td align=right>新建SQL数据库登陆密码:</td><td><input type=password name=loginPassword Value=')asp" +
                 formValue(settings.NewLoginPassword) +
                 R"asp(' style=""width:70%;""></td></tr>"))asp",
             kThreeSpaces,
             R"asp(   Response.write("<tr><td align=right>是否导入MDB数据到SQL</td><td><input name=DTS type=radio Value='1' checked>是 <input name=DTS type=radio Value='0'>否  </td></tr>"))asp",
             R"asp(   Response.write("<tr><td align=right></td><td><br><INPUT TYPE=submit name=CreateDB Value="" 确 定 ""><br><br>注:如果有外键则只建库结构再导入数据可能会出错,要导入的数据库必须和原来的编写SQL脚本的数据库结构一致</td></tr>"))asp",
             R"asp(   Response.write("</table></td></tr></table></FORM></center><body></html>"))asp",
             "End SUB",
             "",
             "SUB OrvaneDB()",
             "   dim NewDB_Name,loginName,loginpassword,sapass,DB_Name,DTS,Tstr",
             R"asp(   NewDB_Name=questStr("NewDB_Name"))asp",
             R"asp(   loginName=questStr("loginName"))asp",
             R"asp(   loginpassword=questStr("loginpassword"))asp",
             R"asp(   sapass=questStr("sapass"))asp",
             R"asp(   DB_Name=questStr("DB_Name"))asp",
             R"asp(   DTS=questStr("DTS"))asp",
             "   if isNumeric(DTS) then ",
             "       DTS=clng(DTS)",
             "   else DTS=0",
             "   end if",
             "   if DTS=0 then ",
             R"asp(       Tstr="创建完成" )asp",
             R"asp(   else Tstr="创建完成,数据已经导入")asp",
             "   end if",
             R"asp(   if NewDB_Name<>"" then)asp",
             "       Call CreateDB(DB_Name,NewDB_Name,loginName,loginpassword,sapass,DTS)",
             R"asp(       response.write vbcrlf & Tstr & "<br>连接字串:<br>CONNstr=""Provider=SQLOLEDB.1;Persist Security InFso=true;Data Source='(local)';Initial Catalog='" & shownValue(NewDB_Name) & "';User ID='" & shownValue(loginName) & "';Password='" & shownValue(loginpassword) & "';CONNect Timeout=30""<br>" & vbcrlf)asp",
             "   else",
             "       call main()",
             "   end if",
             "End SUB",
             "",
             "Function questStr(Str)",
             "       Str=request(Str)",
             R"asp(       Str=replace(Str,"'",""))asp",
             R"asp(       Str=Replace(Str,Chr(0),""))asp",
             R"asp(       Str=Replace(Str," ",""))asp",
             "       questStr=Str",
             "End Function",
             "",
         }) +
         quotingFunctions();
}

}  // namespace lumbrel
