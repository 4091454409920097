#pragma once

#include "script/run_context.h"
#include "script/run_settings.h"
#include "source/catalogue.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel::testing {

// One generator call's world: an in-memory catalogue, the settings, a recording view and a
// recording connection, tied together in a RunContext.
struct Harness {
  Catalogue cat;
  RunSettings settings;
  RecordingView view;
  RecordingConnection conn;
  RunContext ctx{cat, settings, view, &conn};
};

inline constexpr const char* kCrLf = "\r\n";

}  // namespace lumbrel::testing
