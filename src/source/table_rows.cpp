/*
 * Reads a table's rows in a reading process of their own, so that a libmdb crash, hang or blow-up
 * in memory cannot take the run down with it. The first table asked for also starts a separate
 * process that lists each table's definition page. After that, each readRows call starts a process
 * that streams tagged pieces, and the receiving side unpacks each piece into a batch for the sink.
 * There are three kinds of piece: rows with their count, a failure message, or the end with the
 * total read. Before returning, the caller checks how the process ended, any failure message, and
 * that the end's total equals the rows handed over.
 */
#include "source/table_rows.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "common/error.h"
#include "common/text.h"
#include "source/child_process.h"
#include "source/isolated_reader.h"
#include "source/mdb_raii.h"
#include "source/page_reads.h"
#include "source/quiet_stderr.h"
#include "source/row_decoder.h"
#include "source/row_wire.h"
#include "source/stored_objects.h"

namespace lumbrel {
namespace {

// What a reading process sends, each a piece of its own: rows, the reader's message, or the end
// with the number of rows read.
constexpr char kRowsTag = 'R';
constexpr char kFailureTag = 'E';
constexpr char kDoneTag = 'D';
// A batch is sent once it holds this many bytes even if it holds fewer rows than asked, so that
// long values cannot make one piece huge. (The sink still never gets more rows than asked.)
constexpr std::size_t kMostPieceBytes = std::size_t{4} * 1024 * 1024;

constexpr std::uint64_t kMegabyte = std::uint64_t{1024} * 1024;

// Counts go across as raw host-order bytes. Both ends are the same program, so they always agree
// on byte order.
void putCount(std::uint64_t count, std::string& out) {
  char raw[sizeof count];
  std::memcpy(raw, &count, sizeof count);
  out.append(raw, sizeof count);
}

// Moves `bytes` past the eight bytes it reads. It throws rather than read past the end of a short
// piece.
std::uint64_t takeCount(std::string_view& bytes) {
  std::uint64_t count = 0;
  if (bytes.size() < sizeof count) {
    throw PackedRowsError("缺少行数");
  }
  std::memcpy(&count, bytes.data(), sizeof count);
  bytes.remove_prefix(sizeof count);
  return count;
}

// The first page of each table's definition, by name folded to lower case, as MSysObjects lists
// them; read in a reading process of its own. nullopt when the list cannot be read.
std::optional<std::unordered_map<std::string, unsigned long>> definitionPages(
    const std::string& path, const ChildLimits& limits) {
  // Keeps only the last piece received. The lister sends exactly one, or none when it gives up.
  std::string packed;
  const ChildEnd end = runInChildStreaming(
      [&path](const PieceSender& send) {
        const QuietStderr quiet;
        const mdb::Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
        if (!mdb) {
          return;
        }
        mdb::readPagesDirectly(mdb.get());
        const auto objects = mdb::readStoredObjects(mdb.get());
        if (!objects) {
          return;
        }
        // Layout: the tag, then for each table its definition page, its name's length and its name
        // bytes.
        std::string out(1, kDoneTag);
        for (const mdb::StoredObject& object : *objects) {
          if (object.type == mdb::kTableObject) {
            putCount(mdb::definitionPage(object), out);
            putCount(object.name.size(), out);
            out.append(object.name);
          }
        }
        send(out);
      },
      limits,
      [&packed](std::string_view piece) {
        packed = piece;
        return true;
      });
  // An empty `packed` means the lister returned without sending, because the file or its object
  // list could not be read.
  if (end != ChildEnd::Finished || packed.empty()) {
    return std::nullopt;
  }
  std::unordered_map<std::string, unsigned long> pages;
  std::string_view in(packed);
  in.remove_prefix(1);
  while (!in.empty()) {
    const std::uint64_t page = takeCount(in);
    const std::uint64_t length = takeCount(in);
    if (length > in.size()) {
      throw PackedRowsError("表名不完整");
    }
    // When two names fold to the same lower case, emplace keeps the first one listed.
    pages.emplace(lowerAscii(in.substr(0, length)), static_cast<unsigned long>(page));
    in.remove_prefix(length);
  }
  return pages;
}

// In the reading process: every row of the table, sent in pieces of at most `batch_rows` rows.
void sendRows(const std::string& path, unsigned long page, const Table& table,
              std::size_t batch_rows, const PieceSender& send) {
  const QuietStderr quiet;
  const mdb::Handle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!mdb) {
    send(std::string(1, kFailureTag) + "文件无法打开");
    return;
  }
  mdb::readPagesDirectly(mdb.get());
  std::string piece;
  std::uint64_t in_piece = 0;
  const auto start = [&] {
    // Each piece opens with its tag and a zero placeholder for its row count. flush writes the
    // real count over it at offset 1.
    piece.assign(1, kRowsTag);
    putCount(0, piece);
    in_piece = 0;
  };
  const auto flush = [&] {
    std::memcpy(piece.data() + 1, &in_piece, sizeof in_piece);
    send(piece);
    start();
  };
  start();
  std::optional<mdb::RowReadFailure> failure;
  const std::uint64_t read = mdb::readTableRows(
      mdb.get(), page, table,
      [&](const Row& row) {
        packRow(row, piece);
        // A piece is sent once it holds `batch_rows` rows or 4 MiB of packed bytes, whichever
        // comes first. For example, with batch_rows 100 and short rows, every 100th row triggers a
        // send.
        if (++in_piece == batch_rows || piece.size() >= kMostPieceBytes) {
          flush();
        }
        return true;
      },
      failure);
  // Pieces already flushed were handed to the sink before this message arrives. The caller still
  // throws on it.
  if (failure) {
    send(std::string(1, kFailureTag) + failure->why);
    return;
  }
  // A file cut short reads as if the missing pages were empty: libmdb says so only on stderr.
  if (quiet.captured().find("beyond EOF") != std::string::npos) {
    send(std::string(1, kFailureTag) + "文件不完整,缺少文件末尾的数据页");
    return;
  }
  // A piece is never sent empty. The receiving side rejects a row count of zero.
  if (in_piece > 0) {
    flush();
  }
  std::string done(1, kDoneTag);
  putCount(read, done);
  send(done);
}

class FileRowSource : public RowSource {
 public:
  FileRowSource(std::string path, const Catalogue& catalogue)
      : path_(std::move(path)), catalogue_(catalogue) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path_, error);
    // When the size cannot be read, the limits are worked out for a size of 0.
    limits_ = catalogueReadLimits(error ? 0 : size);
  }

  std::size_t readRows(const Table& table, std::size_t batch_rows, const RowSink& sink) override;

 private:
  [[noreturn]] void damaged(const Table& table, const std::string& why) const {
    throw damagedFile(path_, "表 [" + table.name + "] 的数据(" + why + ")");
  }
  unsigned long definitionPage(const Table& table);

  std::string path_;
  const Catalogue& catalogue_;
  ChildLimits limits_;
  // Read once, on the first table asked for; nullopt inside when the list could not be read.
  std::optional<std::optional<std::unordered_map<std::string, unsigned long>>> pages_;
};

unsigned long FileRowSource::definitionPage(const Table& table) {
  // The list is read at most once per source, including when it fails. A failure is then reported
  // for every table asked for afterwards.
  if (!pages_) {
    pages_ = definitionPages(path_, limits_);
  }
  if (!*pages_) {
    damaged(table, "对象列表无法读取");
  }
  const auto found = (*pages_)->find(lowerAscii(table.name));
  if (found == (*pages_)->end()) {
    damaged(table, "对象列表中没有该表");
  }
  return found->second;
}

std::size_t FileRowSource::readRows(const Table& table, std::size_t batch_rows,
                                    const RowSink& sink) {
  // A table only counts as the catalogue's if its name matches ignoring ASCII case and it has the
  // same number of columns.
  const bool ours =
      std::any_of(catalogue_.tables.begin(), catalogue_.tables.end(), [&table](const Table& t) {
        return equalsIgnoringAsciiCase(t.name, table.name) &&
               t.columns.size() == table.columns.size();
      });
  if (!ours) {
    throw LumbrelError("要读取的表 [" + table.name + "] 不是该文件目录中的表");
  }
  const unsigned long page = definitionPage(table);
  // A batch size of 0 becomes 1. The reading process gets this same value, so the `count >
  // batch_rows` check below matches its flush rule.
  batch_rows = std::max<std::size_t>(batch_rows, 1);
  std::vector<Row> batch;
  std::uint64_t handed = 0;
  std::optional<std::string> failure;
  std::optional<std::uint64_t> done;
  bool stopped = false;
  const auto receive = [&](std::string_view piece) {
    // Any piece after the end or after a failure, and any empty piece, is damage.
    if (piece.empty() || done || failure) {
      throw PackedRowsError("多余的数据");
    }
    const char tag = piece.front();
    piece.remove_prefix(1);
    if (tag == kFailureTag) {
      failure = std::string(piece);
      return true;
    }
    const std::uint64_t count = takeCount(piece);
    if (tag == kDoneTag) {
      done = count;
      return true;
    }
    if (tag != kRowsTag || count == 0 || count > batch_rows) {
      throw PackedRowsError("未知的数据");
    }
    unpackRows(piece, static_cast<std::size_t>(count), table.columns.size(), batch);
    handed += count;
    // When the sink asks to stop, returning false ends the stream.
    stopped = !sink(batch);
    return !stopped;
  };
  const ChildEnd end = runInChildStreaming(
      [&](const PieceSender& send) { sendRows(path_, page, table, batch_rows, send); }, limits_,
      receive);
  // A stop that came from the sink returns the rows handed so far without an error.
  if (end == ChildEnd::Stopped && stopped) {
    return static_cast<std::size_t>(handed);
  }
  // Each damaged call throws, so no case falls through into the next.
  switch (end) {
    case ChildEnd::Finished:
      break;
    case ChildEnd::TimedOut:
      damaged(table,
              "读取超过 " +
                  std::to_string(
                      std::chrono::duration_cast<std::chrono::seconds>(limits_.time).count()) +
                  " 秒仍未结束,已停止读取");
    case ChildEnd::OutOfMemory:
      damaged(table, "读取所需的内存超过 " + std::to_string(limits_.memory_bytes / kMegabyte) +
                         " MB,已停止读取");
    default:
      damaged(table, "读取库 mdbtools 读取时异常终止");
  }
  if (failure) {
    damaged(table, *failure);
  }
  // A missing end piece, or a total that differs from the rows handed over, means the process
  // ended early.
  if (!done || *done != handed) {
    damaged(table, "读取库 mdbtools 读取时异常终止");
  }
  return static_cast<std::size_t>(handed);
}

}  // namespace

std::unique_ptr<RowSource> fileRowSource(const std::string& path, const Catalogue& catalogue) {
  return std::make_unique<FileRowSource>(path, catalogue);
}

}  // namespace lumbrel
