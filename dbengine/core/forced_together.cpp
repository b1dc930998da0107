#include "dbengine/core/forced_together.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace orvane {
namespace {

TForceHook& ForceHook() {
  static TForceHook hook;
  return hook;
}

bool ForceOne(const TEngineFile& File) {
  if (ForceHook() && !ForceHook()(File.FileName)) return false;
  return File.File() == nullptr || File.File()->Flush();
}

}  // namespace

void SetForceHookForTests(TForceHook Hook) { ForceHook() = std::move(Hook); }

TEngineFile* ForceTogether(std::vector<TEngineFile*> Files) {
  std::sort(Files.begin(), Files.end());
  Files.erase(std::unique(Files.begin(), Files.end()), Files.end());
  if (Files.empty()) return nullptr;
  // One result byte per file: each thread writes only its own.
  const auto forced = std::make_unique<bool[]>(Files.size());
  std::vector<std::thread> others;
  others.reserve(Files.size() - 1);
  for (std::size_t i = 1; i < Files.size(); ++i) {
    try {
      others.emplace_back([&forced, &Files, i] { forced[i] = ForceOne(*Files[i]); });
    } catch (const std::system_error&) {
      forced[i] = ForceOne(*Files[i]);
    }
  }
  forced[0] = ForceOne(*Files[0]);
  for (std::thread& other : others) other.join();
  for (std::size_t i = 0; i < Files.size(); ++i) {
    if (!forced[i]) return Files[i];
  }
  return nullptr;
}

}  // namespace orvane
