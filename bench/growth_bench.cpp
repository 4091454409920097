// What reading a file and writing its script cost, and how that grows with the number of
// tables:
//  - ReadInProcess / ReadIsolated: the catalogue read in this process, and as openDB reads it (in
//    a child process that hands it back), for the cost of the isolation; ReadIsolated also counts
//    the reading processes' CPU per read and their largest peak memory;
//  - Script/N: the statements of the SQL script (mode 0, every option) over the first N tables of
//    schema1000.mdb, N = 10, 100, 1,000. The file is read once; the slices are made in memory,
//    since no tool here writes .mdb files of a chosen size;
//  - ReadPass/P: pass P of two over schema1000.mdb, as each of two reading processes reads it;
//  - Run: the whole run sequence of a script (Orvane, every option) over schema1000.mdb, as
//    lumbrel-cli script runs it once the catalogue is read;
//  - Assemble: the two parts of schema1000.mdb put together, as the parent does after unpacking;
//  - Pack, Unpack, SaveUtf8: the other steps of `lumbrel-cli script` on schema1000.mdb (the
//    reading process packs the catalogue, the parent unpacks it; the script is saved as UTF-8);
//  - PackPart/P, UnpackPart/P: the same for pass P of two, as each of two reading processes packs
//    its part and the parent unpacks it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <set>
#include <string>

#include "output/save_text.h"
#include "script/generators.h"
#include "script/orvane.h"
#include "script/run_context.h"
#include "script/run_view.h"
#include "source/catalogue_reader.h"
#include "source/catalogue_wire.h"
#include "source/child_process.h"
#include "source/file_checks.h"
#include "source/schema_questions.h"
#include "source/source_connection.h"

namespace lumbrel {
namespace {

const char* const kFiles[] = {"real/nwind.mdb", "synthetic/edge.mdb", "synthetic/schema1000.mdb"};

std::string fixture(const char* name) {
  return std::string(LUMBREL_FIXTURES_DIR) + "/" + name;
}

void ReadInProcess(benchmark::State& state) {
  const std::string path = fixture(kFiles[state.range(0)]);
  state.SetLabel(kFiles[state.range(0)]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(readCatalogue(path, checkSourceFile(path)));
  }
}
BENCHMARK(ReadInProcess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The time columns count this process only: the reading processes' CPU, once they have all been
// reaped, and their largest peak memory (the pages they share with this process after the fork
// included) go beside them as counters.
void ReadIsolated(benchmark::State& state) {
  const std::string path = fixture(kFiles[state.range(0)]);
  state.SetLabel(kFiles[state.range(0)]);
  waitForLeftChildren();
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state) {
    benchmark::DoNotOptimize(openDB(path));
  }
  waitForLeftChildren();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  const double readers = seconds(after.ru_utime) + seconds(after.ru_stime) -
                         seconds(before.ru_utime) - seconds(before.ru_stime);
  state.counters["readers_cpu_ms"] =
      benchmark::Counter(readers * 1000, benchmark::Counter::kAvgIterations);
  state.counters["readers_peak_MB"] = static_cast<double>(after.ru_maxrss) / 1024;
}
BENCHMARK(ReadIsolated)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One of two reading passes over schema1000.mdb in this process: what each reading process does
// when two read side by side (0: the first pass, which also reads relationships and queries).
void ReadPass(benchmark::State& state) {
  const std::string path = fixture("synthetic/schema1000.mdb");
  const auto pass = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(readCataloguePart(path, checkSourceFile(path), pass, 2));
  }
}
BENCHMARK(ReadPass)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Shows nothing and answers OK: only the generated text counts.
class SilentView : public RunView {
 public:
  void setStatus(const std::string&) override {}
  void setStatusVisible(bool) override {}
  void setLog(std::string text) override { log_ = std::move(text); }
  void appendLog(const std::string& text) override { log_ += text; }
  std::string log() const override { return log_; }
  void setLogVisible(bool) override {}
  void setProgressWidth(int twips) override { width_ = twips; }
  int progressWidth() const override { return width_; }
  void setProgressVisible(bool) override {}
  void setWindowHeight(int) override {}
  void setProposedFileName(const std::string&) override {}
  void setSaveVisible(bool) override {}
  bool confirm(const std::string&, const std::string&) override { return true; }
  Answer askYesNoCancel(const std::string&) override { return Answer::Yes; }
  bool askOkCancel(const std::string&) override { return true; }
  void showMessage(const std::string&, MessageIcon) override {}
  void beep() override {}

 private:
  std::string log_;
  int width_ = 0;
};

// The first `count` tables of the catalogue, with the foreign keys among them.
Catalogue firstTables(const Catalogue& whole, std::size_t count) {
  Catalogue cat = whole;
  cat.tables.resize(std::min(count, cat.tables.size()));
  std::set<std::string> kept;
  for (const Table& t : cat.tables) {
    kept.insert(t.name);
  }
  std::erase_if(cat.foreign_keys, [&](const ForeignKeyRow& fk) {
    return !kept.contains(fk.fk_table) || !kept.contains(fk.pk_table);
  });
  return cat;
}

const Catalogue& schema1000() {
  static const Catalogue whole = openDB(fixture("synthetic/schema1000.mdb")).catalogue;
  return whole;
}

// A script of schema1000.mdb with every option, as the run sequence settles it.
RunSettings schema1000Settings() {
  RunSettings settings;
  settings.SourcePath = fixture("synthetic/schema1000.mdb");
  settings.OutputExt = ".Sql";
  settings.NewDatabaseName = "schema1000";
  settings.NewLoginName = "schema1000_login";
  settings.NewLoginPassword = "bench";
  return settings;
}

void Script(benchmark::State& state) {
  Catalogue cat = firstTables(schema1000(), static_cast<std::size_t>(state.range(0)));
  indexCatalogue(cat);  // as openDB does for a file of that many tables
  const RunSettings settings = schema1000Settings();
  for (auto _ : state) {
    SilentView view;
    RunContext ctx{cat, settings, view};
    // What the run sequence asks of the generators for a script with every option, in its order.
    std::string body;
    for (const Table& t : cat.tables) {
      body += CreatTableSql(ctx, t.name, ExecMode::Script);
    }
    for (const Table& t : cat.tables) {
      body += CreatIndexSql(ctx, t.name, ExecMode::Script);
    }
    body += CreateOpenDataSource(ctx, settings.SourcePath, ExecMode::Script);
    body += CreatForeignSql(ctx, ExecMode::Script);
    body += CreatViewSql(ctx, ExecMode::Script);
    benchmark::DoNotOptimize(body);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(Script)
    ->RangeMultiplier(10)
    ->Range(10, 1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void Run(benchmark::State& state) {
  Catalogue cat = schema1000();
  indexCatalogue(cat);
  const RunSettings settings = schema1000Settings();
  for (auto _ : state) {
    SilentView view;
    RunContext ctx{cat, settings, view};
    if (Orvane(ctx, settings.SourcePath, ExecMode::Script) != RunOutcome::Done) {
      state.SkipWithError("the run failed");
      break;
    }
    benchmark::DoNotOptimize(view.log());
  }
}
BENCHMARK(Run)->Unit(benchmark::kMillisecond);

void Pack(benchmark::State& state) {
  const Catalogue& cat = schema1000();
  for (auto _ : state) {
    benchmark::DoNotOptimize(packCatalogue(cat));
  }
}
BENCHMARK(Pack)->Unit(benchmark::kMillisecond);

void Unpack(benchmark::State& state) {
  const std::string packed = packCatalogue(schema1000());
  state.SetLabel(std::to_string(packed.size()) + " bytes");
  for (auto _ : state) {
    benchmark::DoNotOptimize(unpackCatalogue(packed));
  }
}
BENCHMARK(Unpack)->Unit(benchmark::kMillisecond);

CataloguePart schema1000Part(unsigned pass) {
  const std::string path = fixture("synthetic/schema1000.mdb");
  return readCataloguePart(path, checkSourceFile(path), pass, 2);
}

void PackPart(benchmark::State& state) {
  const CataloguePart part = schema1000Part(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(packCataloguePart(part));
  }
}
BENCHMARK(PackPart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void UnpackPart(benchmark::State& state) {
  const std::string packed =
      packCataloguePart(schema1000Part(static_cast<unsigned>(state.range(0))));
  state.SetLabel(std::to_string(packed.size()) + " bytes");
  for (auto _ : state) {
    benchmark::DoNotOptimize(unpackCataloguePart(packed));
  }
}
BENCHMARK(UnpackPart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void Assemble(benchmark::State& state) {
  const std::string path = fixture("synthetic/schema1000.mdb");
  const std::string first = packCataloguePart(schema1000Part(0));
  const std::string second = packCataloguePart(schema1000Part(1));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CataloguePart> parts;
    parts.push_back(unpackCataloguePart(first));
    parts.push_back(unpackCataloguePart(second));
    state.ResumeTiming();
    benchmark::DoNotOptimize(assembleCatalogue(path, SourceFormat::Jet4, std::move(parts)));
  }
}
BENCHMARK(Assemble)->Unit(benchmark::kMillisecond);

void SaveUtf8(benchmark::State& state) {
  // About the size of schema1000's script, mostly ASCII with some Chinese.
  std::string text;
  while (text.size() < 1300 * 1000) {
    text += "CREATE TABLE [dbo].[表_" + std::to_string(text.size()) + "] ([a] integer null)\r\n";
  }
  const std::string file = "/tmp/lumbrel-growth-bench-save.sql";
  for (auto _ : state) {
    Ados_Write(text, file, kCharsetUtf8);
  }
  std::remove(file.c_str());
}
BENCHMARK(SaveUtf8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumbrel
