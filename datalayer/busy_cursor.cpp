/*
 * Counts the live TBusyCursor objects in one shared Depth and calls Show when it leaves 0 and
 * Restore when it returns there.
 */
#include "datalayer/busy_cursor.h"

#include <utility>

namespace vl {
namespace {

struct THandlers {
  std::function<void()> Show;
  std::function<void()> Restore;
  int Depth = 0;
};

THandlers& Handlers() {
  static THandlers handlers;
  return handlers;
}

}  // namespace

TBusyCursor::TBusyCursor() {
  THandlers& handlers = Handlers();
  // Depth grows even without a handler, which keeps constructor and destructor balanced.
  if (handlers.Depth++ == 0 && handlers.Show) handlers.Show();
}

TBusyCursor::~TBusyCursor() {
  THandlers& handlers = Handlers();
  if (--handlers.Depth == 0 && handlers.Restore) handlers.Restore();
}

void TBusyCursor::SetHandlers(std::function<void()> Show, std::function<void()> Restore) {
  Handlers().Show = std::move(Show);
  Handlers().Restore = std::move(Restore);
}

}  // namespace vl
