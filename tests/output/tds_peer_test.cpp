#include "support/tds_peer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "output/odbc_connection.h"

// The test TDS server itself: what it refuses as a breach of the protocol, and the database it
// records for each batch. A test that passes against a lenient peer proves little, so the peer
// must refuse what SQL Server refuses.
namespace lumbrel {
namespace {

using testing::TdsBatch;
using testing::TdsPeer;
using testing::TdsPeerOptions;
using Bytes = std::string;

constexpr std::uint8_t kSqlBatch = 0x01;
constexpr std::uint8_t kRpc = 0x03;
constexpr std::uint8_t kAttention = 0x06;
constexpr std::uint8_t kBulkLoad = 0x07;
constexpr std::uint8_t kLogin7 = 0x10;
constexpr std::uint8_t kPreLogin = 0x12;
constexpr std::uint8_t kEndOfMessage = 0x01;

void putLe16(Bytes& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void putLe32(Bytes& out, std::uint32_t value) {
  putLe16(out, value & 0xFFFF);
  putLe16(out, value >> 16);
}

// UTF-16LE of ASCII text.
Bytes ucs2(const std::string& text) {
  Bytes out;
  for (char c : text) {
    putLe16(out, static_cast<unsigned char>(c));
  }
  return out;
}

// One packet; `length` overrides the length field the header would carry.
Bytes packet(std::uint8_t type, const Bytes& payload, std::uint8_t status = kEndOfMessage,
             int length = -1) {
  const unsigned field = length < 0 ? static_cast<unsigned>(payload.size() + 8) : length;
  Bytes out;
  out += static_cast<char>(type);
  out += static_cast<char>(status);
  out += static_cast<char>((field >> 8) & 0xFF);
  out += static_cast<char>(field & 0xFF);
  out += Bytes("\0\0\1\0", 4);
  return out + payload;
}

// A pre-login with an empty option table.
Bytes preLogin() {
  return packet(kPreLogin, "\xFF");
}

// A LOGIN7 as sa into `database`; `lengthDelta` makes its own length field disagree.
Bytes login7(const std::string& database, int lengthDelta = 0) {
  const Bytes user = ucs2("sa");
  Bytes password = ucs2("secret");  // scrambled as TDS scrambles it
  for (char& c : password) {
    const auto b = static_cast<unsigned char>(c);
    c = static_cast<char>((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5);
  }
  const Bytes db = ucs2(database);
  constexpr unsigned kFixed = 94;
  const Bytes data = user + password + db;
  Bytes fixed;
  putLe32(fixed, static_cast<std::uint32_t>(kFixed + data.size() + lengthDelta));
  putLe32(fixed, 0x74000004);  // TDS 7.4
  fixed += Bytes(28, '\0');
  // Offset and length (in characters) of each variable field from HostName (at 36) to Database
  // (at 68): only UserName, Password and Database are given, the others are empty.
  const unsigned end = kFixed + data.size();
  for (unsigned at = 36; at < 72; at += 4) {
    if (at == 40) {
      putLe16(fixed, kFixed);
      putLe16(fixed, user.size() / 2);
    } else if (at == 44) {
      putLe16(fixed, kFixed + user.size());
      putLe16(fixed, password.size() / 2);
    } else if (at == 68) {
      putLe16(fixed, kFixed + user.size() + password.size());
      putLe16(fixed, db.size() / 2);
    } else {
      putLe16(fixed, end);
      putLe16(fixed, 0);
    }
  }
  fixed += Bytes(6, '\0');       // ClientID
  for (int i = 0; i < 3; ++i) {  // SSPI, AtchDBFile, ChangePassword
    putLe16(fixed, end);
    putLe16(fixed, 0);
  }
  putLe32(fixed, 0);  // cbSSPILong
  return packet(kLogin7, fixed + data);
}

// A SQL batch with the ALL_HEADERS block TDS 7.2 requires (one transaction descriptor header);
// `headersDelta` makes the block's total length disagree.
Bytes batchPayload(const std::string& sql, int headersDelta = 0) {
  Bytes out;
  putLe32(out, static_cast<std::uint32_t>(22 + headersDelta));
  putLe32(out, 18);
  putLe16(out, 2);
  out += Bytes(8, '\0');  // transaction descriptor
  putLe32(out, 1);        // outstanding requests
  return out + ucs2(sql);
}

// An RPC request of one sp_execute (procedure 12) with the given parameter bytes.
Bytes spExecute(const Bytes& params) {
  Bytes out = batchPayload("");
  out += "\xFF\xFF";
  putLe16(out, 12);
  putLe16(out, 0);  // option flags
  return out + params;
}

// A plain socket to the peer, for what the ODBC driver never sends.
class RawClient {
 public:
  explicit RawClient(const TdsPeer& peer) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(peer.port()));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the peer");
    }
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const Bytes& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void endSending() { shutdown(fd_, SHUT_WR); }

  // The bytes of one reply message (packets up to the end of message); empty when the
  // connection ended first.
  Bytes reply() {
    Bytes message;
    while (true) {
      const Bytes header = read(8);
      if (header.size() < 8) {
        return {};
      }
      const unsigned length =
          (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
      message += read(length - 8);
      if (header[1] & kEndOfMessage) {
        return message;
      }
    }
  }

  // True when the peer closes the connection within a few seconds (replies before that are
  // read and dropped).
  bool closedByPeer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) {
        continue;
      }
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return true;
      }
    }
    return false;
  }

 private:
  Bytes read(std::size_t n) {
    Bytes out;
    char buffer[4096];
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) {
        break;
      }
      const ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got <= 0) {
        break;
      }
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  int fd_;
};

TdsPeerOptions secretPeer() {
  TdsPeerOptions options;
  options.password = "secret";
  options.packetWait = 0.5;
  return options;
}

// The ERROR token (0xAA) of a reply carries SQL Server's number 4002 in its first field.
bool carriesProtocolError(const Bytes& reply) {
  const Bytes number = Bytes("\xA2\x0F\0\0", 4);  // 4002, little-endian
  const auto at = reply.find('\xAA');
  return at != Bytes::npos && reply.compare(at + 3, 4, number) == 0;
}

TEST(TdsPeerTest, RefusesEveryRequestBeforeTheLogin) {
  struct Case {
    const char* name;
    bool preLoginFirst;
    Bytes request;
  };
  const Case cases[] = {
      {"batch", false, packet(kSqlBatch, batchPayload("select 1"))},
      {"batch after pre-login", true, packet(kSqlBatch, batchPayload("select 1"))},
      {"attention", true, packet(kAttention, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TdsPeer peer(secretPeer());
    RawClient client(peer);
    if (c.preLoginFirst) {
      client.send(preLogin());
      ASSERT_FALSE(client.reply().empty());
    }
    client.send(c.request);
    EXPECT_TRUE(carriesProtocolError(client.reply()));
    EXPECT_TRUE(client.closedByPeer());
    const auto errors = peer.protocolErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("before the login"), std::string::npos) << errors[0];
    EXPECT_TRUE(peer.batches().empty());
  }
}

TEST(TdsPeerTest, RefusesLengthsThatDisagreeWithWhatArrives) {
  struct Case {
    const char* name;
    bool loggedIn;
    Bytes bytes;
    bool endSending;  // the client ends its side after the bytes
    std::string error;
  };
  const Bytes select = batchPayload("select 1");
  const Case cases[] = {
      {"length below the header", false, packet(kPreLogin, "\xFF", kEndOfMessage, 4), false,
       "packet length 4 is smaller than its 8-byte header"},
      {"length zero", true, packet(kSqlBatch, select, kEndOfMessage, 0), false,
       "packet length 0 is smaller than its 8-byte header"},
      {"connection ends inside a packet", true, packet(kSqlBatch, select, kEndOfMessage, 200), true,
       "the connection ended after " + std::to_string(select.size()) + " of 192 bytes"},
      {"bytes stop inside a packet", true, packet(kSqlBatch, select, kEndOfMessage, 200), false,
       "then nothing for 0.5 s"},
      {"bytes stop inside a header", true, Bytes("\x01\x01\x00", 3), false,
       "packet header: 3 of 8 bytes arrived, then nothing for 0.5 s"},
      {"connection ends inside a header", true, Bytes("\x01\x01\x00", 3), true,
       "packet header: the connection ended after 3 of 8 bytes"},
      {"packet over the agreed size", true, packet(kSqlBatch, batchPayload(std::string(2100, 'x'))),
       false, "packet length 4230 is larger than the packet size 4096"},
      {"packet of another type inside a message", true,
       packet(kSqlBatch, select, 0) + packet(kPreLogin, "\xFF"), false,
       "packet of type 18 inside a message of type 1"},
      {"login length field", false, login7("master", 2), false,
       "login length field 124, but the message has 122 bytes"},
      {"ALL_HEADERS longer than the batch", true, packet(kSqlBatch, batchPayload("", 10)), false,
       "ALL_HEADERS length 32 in a batch of 22 bytes"},
      {"header inside ALL_HEADERS longer than the block", true,
       packet(kSqlBatch, batchPayload("select 1", -4)), false,
       "header length 18 does not fit ALL_HEADERS"},
      // Parameters: no name, status 0, then the type and the value.
      {"RPC value beyond the message", true,
       packet(kRpc, spExecute(Bytes("\x00\x00\x26\x04\x04\x01\x00", 7))), false,
       "RPC: value of 4 bytes beyond the 35-byte message"},
      {"RPC parameter of an unknown type", true,
       packet(kRpc, spExecute(Bytes("\x00\x00\xF1\x00", 4))), false, "RPC: parameter of type 0xF1"},
      {"RPC PLP value shorter than announced", true,
       packet(kRpc, spExecute(Bytes("\x00\x00\xE7\xFF\xFF\x09\x04\xD0\x00\x34"
                                    "\x0A\x00\x00\x00\x00\x00\x00\x00"
                                    "\x02\x00\x00\x00\x41\x00\x00\x00\x00\x00",
                                    28))),
       false, "RPC: PLP value of 2 bytes announced as 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TdsPeer peer(secretPeer());
    RawClient client(peer);
    client.send(preLogin());
    ASSERT_FALSE(client.reply().empty());
    if (c.loggedIn) {
      client.send(login7("master"));
      ASSERT_FALSE(client.reply().empty());
    }
    client.send(c.bytes);
    if (c.endSending) {
      client.endSending();
    }
    EXPECT_TRUE(client.closedByPeer());
    const auto errors = peer.protocolErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    EXPECT_TRUE(peer.batches().empty());
  }
}

TEST(TdsPeerTest, WellFormedRequestsPassTheChecks) {
  TdsPeer peer(secretPeer());
  RawClient client(peer);
  client.send(preLogin());
  ASSERT_FALSE(client.reply().empty());
  client.send(login7("master"));
  ASSERT_FALSE(client.reply().empty());
  // A batch of two packets, the first of the full agreed size.
  const std::string sql = "select '" + std::string(2100, 'x') + "'";
  const Bytes payload = batchPayload(sql);
  const std::size_t first = 4096 - 8;
  client.send(packet(kSqlBatch, payload.substr(0, first), 0) +
              packet(kSqlBatch, payload.substr(first)));
  EXPECT_FALSE(client.reply().empty());
  EXPECT_EQ(peer.protocolErrors(), std::vector<std::string>{});
  EXPECT_EQ(peer.batches(), std::vector<std::string>{sql});
}

// The ENVCHANGE token (0xE3) of a database change, as the peer sends it to the client.
Bytes databaseChange(const std::string& now, const std::string& before) {
  Bytes body = "\x01";
  body += static_cast<char>(now.size());
  body += ucs2(now);
  body += static_cast<char>(before.size());
  body += ucs2(before);
  Bytes token = "\xE3";
  putLe16(token, body.size());
  return token + body;
}

// A bulk load as the driver sends it after INSERT BULK: COLMETADATA of one nullable int column
// and one nvarchar(10), then the ROW tokens; `cut` drops bytes from the end.
Bytes bulkLoad(const std::vector<std::pair<int, std::string>>& rows, std::size_t cut = 0) {
  Bytes out("\x81\x02\x00", 3);
  out += Bytes("\0\0\0\0\x09\x00\x26\x04", 8) + "\x01" + ucs2("n");
  out += Bytes("\0\0\0\0\x09\x00\xE7\x14\x00\0\0\0\0\0", 14) + "\x01" + ucs2("t");
  for (const auto& [n, t] : rows) {
    out += "\xD1\x04";
    putLe32(out, static_cast<std::uint32_t>(n));
    putLe16(out, static_cast<unsigned>(t.size() * 2));
    out += ucs2(t);
  }
  return out.substr(0, out.size() - cut);
}

// The bulk load of the data copy: rows only after an INSERT BULK of a table the peer knows, every
// length checked against the message; the rows counted into the table and recorded as sent.
TEST(TdsPeerTest, BulkLoadsAreCheckedCountedAndRecorded) {
  struct Case {
    const char* name;
    bool announced;  // an INSERT BULK comes first
    Bytes load;
    std::string error;  // the protocol error, or "" when the load is taken
  };
  const Case cases[] = {
      {"rows after INSERT BULK", true, bulkLoad({{7, "seven"}, {-1, ""}}), ""},
      {"rows without INSERT BULK", false, bulkLoad({{7, "seven"}}),
       "bulk load without an INSERT BULK before it"},
      {"row cut short", true, bulkLoad({{7, "seven"}}, 3), "beyond the"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TdsPeer peer(secretPeer());
    RawClient client(peer);
    client.send(preLogin());
    ASSERT_FALSE(client.reply().empty());
    client.send(login7("master"));
    ASSERT_FALSE(client.reply().empty());
    client.send(
        packet(kSqlBatch, batchPayload("CREATE TABLE [dbo].[T] (\r\n   [n] integer null ,"
                                       "\r\n   [t] nvarchar(10) null \r\n  ) ON [Primary]")));
    ASSERT_FALSE(client.reply().empty());
    if (c.announced) {
      client.send(
          packet(kSqlBatch, batchPayload("insert bulk [dbo].[T] ([n] INT, [t] NVARCHAR(10))")));
      ASSERT_FALSE(client.reply().empty());
    }
    client.send(packet(kBulkLoad, c.load));
    if (!c.error.empty()) {
      EXPECT_TRUE(client.closedByPeer());
      const auto errors = peer.protocolErrors();
      ASSERT_EQ(errors.size(), 1U);
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
      continue;
    }
    EXPECT_FALSE(client.reply().empty());
    client.send(packet(kSqlBatch, batchPayload("SELECT COUNT(*) FROM [dbo].[T]")));
    const Bytes counted = client.reply();
    EXPECT_NE(counted.find(Bytes("\xD1\x04\x02\0\0\0", 6)), Bytes::npos);  // one row: 2
    EXPECT_TRUE(peer.protocolErrors().empty());
    nlohmann::json sent = nlohmann::json::array({{7, "seven"}, {-1, ""}});
    bool recorded = false;
    for (const auto& r : peer.records()) {
      if (r.contains("bulk")) {
        recorded = true;
        EXPECT_EQ(r["rows"], sent);
        EXPECT_EQ(r["count"], 2);
      }
    }
    EXPECT_TRUE(recorded);
  }
}

// A held bulk load is a server that takes the rows and stalls: a client that gives up, by an
// attention or by closing the connection, leaves none of the rows, and the record says how.
TEST(TdsPeerTest, HeldBulkLoadGivenUpKeepsNoRow) {
  for (const bool attention : {true, false}) {
    SCOPED_TRACE(attention ? "attention" : "connection closed");
    TdsPeerOptions options = secretPeer();
    options.holds.push_back({"^bulk load of T$", 30, 1});
    TdsPeer peer(options);
    {
      RawClient client(peer);
      client.send(preLogin());
      ASSERT_FALSE(client.reply().empty());
      client.send(login7("master"));
      ASSERT_FALSE(client.reply().empty());
      client.send(
          packet(kSqlBatch, batchPayload("CREATE TABLE [dbo].[T] (\r\n   [n] integer null ,"
                                         "\r\n   [t] nvarchar(10) null \r\n  ) ON [Primary]")));
      ASSERT_FALSE(client.reply().empty());
      client.send(
          packet(kSqlBatch, batchPayload("insert bulk [dbo].[T] ([n] INT, [t] NVARCHAR(10))")));
      ASSERT_FALSE(client.reply().empty());
      client.send(packet(kBulkLoad, bulkLoad({{7, "seven"}})));
      if (attention) {
        client.send(packet(kAttention, ""));
        // DONE with the attention bit (0x20) acknowledges the cancel.
        EXPECT_EQ(client.reply().substr(0, 3), Bytes("\xFD\x20\x00", 3));
        client.send(packet(kSqlBatch, batchPayload("SELECT COUNT(*) FROM [dbo].[T]")));
        const Bytes counted = client.reply();
        EXPECT_NE(counted.find(Bytes("\xD1\x04\x00\0\0\0", 6)), Bytes::npos);  // 0 rows
      }
    }
    std::string dropped;
    for (int tries = 0; tries < 100 && dropped.empty(); ++tries) {
      for (const auto& r : peer.records()) {
        if (r.contains("bulk")) {
          EXPECT_EQ(r["ok"], false);
          dropped = r.value("dropped", std::string("?"));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(dropped, attention ? "attention" : "connection closed");
    EXPECT_TRUE(peer.protocolErrors().empty());
  }
}

TEST(TdsPeerTest, TheDatabaseItRecordsIsTheOneItToldTheClient) {
  TdsPeerOptions options = secretPeer();
  options.databases = {"Shop"};
  TdsPeer peer(options);
  RawClient client(peer);
  client.send(preLogin());
  ASSERT_FALSE(client.reply().empty());
  client.send(login7("SHOP"));  // names compare without case; the server answers its own
  EXPECT_NE(client.reply().find(databaseChange("Shop", "master")), Bytes::npos);
  client.send(packet(kSqlBatch, batchPayload("use tempdb")));
  EXPECT_NE(client.reply().find(databaseChange("tempdb", "Shop")), Bytes::npos);
  client.send(packet(kSqlBatch, batchPayload("select 1")));
  EXPECT_FALSE(client.reply().empty());

  const auto ran = peer.batchesWithDatabases();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].databases, (std::vector<std::string>{"Shop", "tempdb"}));
  EXPECT_EQ(ran[1].databases, std::vector<std::string>{"tempdb"});
}

OdbcSettings settingsFor(const TdsPeer& peer) {
  OdbcSettings settings;
  settings.server = parseServerAddress(peer.address());
  return settings;
}

// Through the driver: the login's database (every open logs in to master and moves on with a
// `use`), `use` statements alone or inside a batch, a `use`
// of a database that does not exist, a database that cannot be dropped from inside itself, and
// two connections that each keep their own.
TEST(TdsPeerTest, TracksTheCurrentDatabaseOfEachConnection) {
  TdsPeer peer;
  OdbcConnection first(settingsFor(peer));
  OdbcConnection second(settingsFor(peer));
  first.open("Master", "sa", TdsPeer::kPassword);
  first.execute("Create Database [Shop]");
  second.open("shop", "sa", TdsPeer::kPassword);
  second.execute("select 'second'");
  first.execute("USE [SHOP]");
  first.execute("select 'first'");
  EXPECT_THROW(first.execute("use [nowhere]"), TargetError);
  first.execute("select 'still'\r\nuse master;\r\nselect 'mixed'");
  EXPECT_THROW(second.execute("drop Database [Shop]"), TargetError);  // in use by itself
  second.execute("select 'second again'");
  first.execute("select 'back'");

  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Create Database [Shop]", {"master"}},
      {"use [shop]", {"master", "Shop"}},
      {"select 'second'", {"Shop"}},
      {"USE [SHOP]", {"master", "Shop"}},
      {"select 'first'", {"Shop"}},
      {"use [nowhere]", {"Shop"}},
      {"select 'still'\r\nuse master;\r\nselect 'mixed'", {"Shop", "master"}},
      {"drop Database [Shop]", {"Shop"}},
      {"select 'second again'", {"Shop"}},
      {"select 'back'", {"master"}},
  };
  const std::vector<TdsBatch> ran = peer.batchesWithDatabases();
  ASSERT_EQ(ran.size(), expected.size());
  for (std::size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].sql, expected[i].first);
    EXPECT_EQ(ran[i].databases, expected[i].second) << ran[i].sql;
  }
  EXPECT_EQ(peer.protocolErrors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumbrel
