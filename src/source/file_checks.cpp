#include "source/file_checks.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/error.h"
#include "source/little_endian.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kJet3PageSize = 2048;
constexpr std::size_t kJet4PageSize = 4096;
constexpr std::size_t kHeaderBytes = 0x100;
// The first page of every Jet and ACE file starts with these bytes.
constexpr char kMagic[] = "\x00\x01\x00\x00Standard ";
constexpr std::size_t kMagicLen = sizeof(kMagic) - 1;
constexpr std::size_t kVersionOffset = 0x14;
constexpr unsigned char kFirstAceVersion = 2;  // Access 2007
constexpr unsigned char kLastAceVersion = 6;   // Access 2019, the last that libmdb knows
// Part of the first page is RC4-scrambled with a fixed key.
constexpr std::size_t kScrambledStart = 0x18;
constexpr std::array<unsigned char, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::size_t kPasswordOffset = 0x42;
constexpr std::size_t kCreationDateOffset = 0x72;

std::string quoted(const std::string& path) {
  return "\"" + path + "\"";
}

void rc4(const unsigned char* key, std::size_t key_len, unsigned char* data, std::size_t len) {
  std::array<unsigned char, 256> s{};
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<unsigned char>(i);
  }
  std::size_t j = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    j = (j + s[i] + key[i % key_len]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::size_t x = 0;
  std::size_t y = 0;
  for (std::size_t k = 0; k < len; ++k) {
    x = (x + 1) & 0xFF;
    y = (y + s[x]) & 0xFF;
    std::swap(s[x], s[y]);
    data[k] ^= s[(s[x] + s[y]) & 0xFF];
  }
}

// Jet keeps the database password in the scrambled part of the header; in Jet 4 it is further
// masked with the whole-day part of the creation date. No password reads as all zeros.
bool hasPassword(std::vector<unsigned char> header, bool jet3) {
  const std::size_t scrambled = jet3 ? 126 : 128;
  rc4(kHeaderKey.data(), kHeaderKey.size(), header.data() + kScrambledStart, scrambled);
  const std::size_t len = jet3 ? 20 : 40;
  std::array<unsigned char, 4> mask{};
  if (!jet3) {
    double created = 0;
    std::memcpy(&created, header.data() + kCreationDateOffset, sizeof created);
    // Out-of-range dates mean a damaged header; a mask of zeros then leaves the bytes as they are.
    if (created > -2.0e9 && created < 2.0e9) {
      const auto days = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
      for (std::size_t i = 0; i < mask.size(); ++i) {
        mask[i] = static_cast<unsigned char>(days >> (8 * i));
      }
    }
  }
  for (std::size_t i = 0; i < len; ++i) {
    if ((header[kPasswordOffset + i] ^ mask[i % mask.size()]) != 0) {
      return true;
    }
  }
  return false;
}

// The first byte of the page at `page_size`, -1 when the file is shorter.
int firstByteOfPageOne(std::ifstream& in, std::size_t page_size) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(page_size));
  const int byte = in.get();
  return in ? byte : -1;
}

// Whether the file's pages are of the other version's size than its header says: page 1, a data
// page in every Jet file, stands where the other size puts it and not where this one does. (A
// file whose page 1 is merely damaged has no data page at either place.)
bool pagedAsTheOtherVersion(std::ifstream& in, std::size_t page, std::size_t other) {
  constexpr int kDataPage = 0x01;
  return firstByteOfPageOne(in, page) != kDataPage && firstByteOfPageOne(in, other) == kDataPage;
}

}  // namespace

SourceFormat checkSourceFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (path.empty()) {
    throw SourceError("没有指定数据库文件,请选择一个 Access 数据库(.mdb)文件。");
  }
  if (!fs::exists(status)) {
    throw SourceError("文件 " + quoted(path) + " 不存在,请检查路径是否正确。");
  }
  if (fs::is_directory(status)) {
    throw SourceError(quoted(path) + " 是一个文件夹,不是 Access 数据库文件,请选择一个 .mdb 文件。");
  }
  if (!fs::is_regular_file(status)) {
    throw SourceError(quoted(path) + " 不是普通文件,请选择一个 Access 数据库(.mdb)文件。");
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    throw SourceError("无法读取文件 " + quoted(path) + ",请检查文件权限。");
  }
  std::vector<unsigned char> header(kHeaderBytes, 0);
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got < kMagicLen || std::memcmp(header.data(), kMagic, kMagicLen) != 0) {
    throw SourceError("文件 " + quoted(path) +
                      " 不是 Access 数据库(.mdb)文件,请选择一个 .mdb 文件。");
  }
  const char* kind = reinterpret_cast<const char*>(header.data()) + kMagicLen;
  const bool ace = std::memcmp(kind, "ACE DB", 6) == 0;
  if (!ace && std::memcmp(kind, "Jet DB", 6) != 0) {
    throw SourceError("文件 " + quoted(path) +
                      " 不是 Access 数据库(.mdb)文件,请选择一个 .mdb 文件。");
  }
  const unsigned char version = header[kVersionOffset];
  // Jet 3 and 4 write "Jet DB"; Access 2007 to 2019 write "ACE DB" with versions 2 to 6.
  const bool known = ace ? version >= kFirstAceVersion && version <= kLastAceVersion : version <= 1;
  if (!known) {
    throw SourceError("文件 " + quoted(path) + " 的文件头写着本工具不认识的 Access 版本(" +
                      (ace ? "ACE " : "Jet ") + std::to_string(version) +
                      "),可能已损坏,无法读取;请先在 Access 中“压缩和修复数据库”,或另存为 "
                      "Access 2002-2003 格式(.mdb)后再试。");
  }
  const bool jet3 = version == 0;
  const std::size_t page = jet3 ? kJet3PageSize : kJet4PageSize;
  if (pagedAsTheOtherVersion(in, page, jet3 ? kJet4PageSize : kJet3PageSize)) {
    throw SourceError("文件 " + quoted(path) +
                      " 已损坏(文件头所写的 Access 版本与其数据页的大小不符),无法读取;请先在 "
                      "Access 中“压缩和修复数据库”后再试。");
  }
  if (got < kHeaderBytes || size < 2 * page || size % page != 0) {
    throw SourceError("文件 " + quoted(path) +
                      " 不完整或已损坏(长度不是整数个数据页),无法读取;请使用完整的数据库文件,"
                      "或先在 Access 中“压缩和修复数据库”。");
  }
  if (hasPassword(header, jet3)) {
    throw SourceError("数据库 " + quoted(path) +
                      " 设有数据库密码,无法读取;请在 Access 中撤消数据库密码后再试。");
  }
  if (ace) {
    return SourceFormat::Ace;
  }
  return jet3 ? SourceFormat::Jet3 : SourceFormat::Jet4;
}

void refuseWhereJetOpensTheFile(const std::string& path) {
  if (checkSourceFile(path) != SourceFormat::Ace) {
    return;
  }
  throw SourceError("文件 " + quoted(path) +
                    " 是 Access 2007 及以后版本的 .accdb 数据库,而由 SQL Server 打开文件导入数据"
                    "(OPENDATASOURCE)所用的 Jet 提供程序只能读取 Access 97 至 2003 的 .mdb "
                    "文件;请改由本工具读取数据行(直接导入 SQL 服务器,或命令行的 --data-copy "
                    "inline),或在 Access 中把它另存为 Access 2002-2003 格式(.mdb)后再试。");
}

std::uint32_t storedObjectCount(const std::string& path, SourceFormat format) {
  // MSysObjects' definition is always on page 2; its row count sits at a fixed place there.
  constexpr std::uint64_t kObjectsPage = 2;
  constexpr unsigned char kDefinitionPage = 0x02;
  const bool jet3 = format == SourceFormat::Jet3;
  const std::uint64_t page = jet3 ? kJet3PageSize : kJet4PageSize;
  const std::uint64_t rows_at = jet3 ? 12 : 16;
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 20> head{};
  in.seekg(static_cast<std::streamoff>(kObjectsPage * page));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (!in || head[0] != kDefinitionPage) {
    return 0;
  }
  return littleEndian(head.data() + rows_at, 4);
}

}  // namespace lumbrel
