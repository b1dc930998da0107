/*
 * Keeps one creator per section in a table indexed by the section's number.
 */
#include "shell/section_form.h"

#include <array>

namespace vl {

namespace {

// Built on first use, so registration works even during static initialisation.
std::array<TSectionFormCreator, 10>& Creators() {
  static std::array<TSectionFormCreator, 10> creators;
  return creators;
}

}  // namespace

void RegisterSectionForm(TVelmoSection Section, TSectionFormCreator Creator) {
  Creators().at(static_cast<std::size_t>(Section)) = std::move(Creator);
}

const TSectionFormCreator& SectionFormCreator(TVelmoSection Section) {
  return Creators().at(static_cast<std::size_t>(Section));
}

}  // namespace vl
