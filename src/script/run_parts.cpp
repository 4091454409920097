#include "script/run_parts.h"

#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "script/deferred_view.h"

namespace lumbrel {
namespace {

struct MadePart {
  explicit MadePart(int progress_width) : view(progress_width) {}
  DeferredView view;
  std::string text;
  std::exception_ptr failure;
};

}  // namespace

void makeParts(RunContext& ctx, const std::vector<RunPart>& parts, unsigned threads,
               std::string& body) {
  if (threads <= 1 || parts.size() <= 1) {
    for (const RunPart& part : parts) {
      ctx.progress = part.progress;
      part.make(ctx, body);
    }
    return;
  }
  std::vector<std::unique_ptr<MadePart>> made;
  made.reserve(parts.size());
  for (const RunPart& part : parts) {
    made.push_back(std::make_unique<MadePart>(part.progress_width));
  }
  // Parts are taken in order, so every part before a failed one has been taken and is finished
  // by the time the threads are joined.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    // A part once taken is always made; after a failure no more are taken.
    while (!failed.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= parts.size()) {
        return;
      }
      MadePart& m = *made[i];
      RunContext own{.catalogue = ctx.catalogue,
                     .settings = ctx.settings,
                     .view = m.view,
                     .target = nullptr,
                     .progress = parts[i].progress};
      try {
        m.text.reserve(parts[i].text_bytes);
        parts[i].make(own, m.text);
      } catch (...) {
        m.failure = std::current_exception();
        failed.store(true);
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // a thread the system refuses only costs time: the rest make every part
      }
    }
    work();
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MadePart& m = *made[i];
    ctx.progress = parts[i].progress;
    m.view.showOn(ctx.view);
    if (m.failure) {
      std::rethrow_exception(m.failure);
    }
    body += m.text;
    m.text = std::string();  // the run's text is megabytes: give each part's back at once
  }
}

}  // namespace lumbrel
