#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "script/exec_mode.h"
#include "script/result_sink.h"
#include "script/run_settings.h"
#include "script/run_view.h"
#include "script/target_connection.h"
#include "source/catalogue.h"
#include "source/table_rows.h"

namespace lumbrel {

// Progress arithmetic kept between the driver and the data copy. Wider than 16 bits on purpose.
struct ProgressState {
  long LastTableIndex = -1;
  long ProgressStep = 0;
};

// What a generator works with: the catalogue, the settings, the view, and in direct mode the
// open target connection (null otherwise), and the source's rows when the run copies them.
// A streaming text is handed on (through `spill`, or straight to the result) whenever this much
// of it has gathered, so that a run holds little more than its catalogue.
inline constexpr std::size_t kHandOnBytes = std::size_t{256} * 1024;

struct RunContext {
  const Catalogue& catalogue;
  const RunSettings& settings;
  RunView& view;
  TargetConnection* target = nullptr;
  // The rows of the source's tables, when the run copies them itself (DataCopy::Rows).
  RowSource* rows = nullptr;
  // The catalogue the rows are read by, when `catalogue` is a copy with objects left out (names
  // holding control characters): a table's rows hold a value for each of its columns there.
  // Null when that is `catalogue` itself.
  const Catalogue* rows_catalogue = nullptr;
  ProgressState progress;
  // Where the text of a script or page run goes as it is made; null hands it whole to the view
  // at the end (the window shows it).
  ResultSink* result = nullptr;
  // While a generator that writes much runs and the text goes to `result`: takes the text it has
  // made so far, so that it need not hold it. Null when the text is held whole.
  std::function<void(std::string_view)> spill;
};

}  // namespace lumbrel
