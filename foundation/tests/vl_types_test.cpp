// Stored ordinals of the shared enumerations and the application exception.
#include "foundation/vl_types.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// The ordinals are stored in settings and passed between subsystems.
TEST(SharedEnumerations, OrdinalsAreFixedAndOneByteWide) {
  EXPECT_EQ(static_cast<int>(sectSMS), 9);
  EXPECT_EQ(static_cast<int>(sectSummary), 0);
  EXPECT_EQ(static_cast<int>(omReadOnly), 2);
  EXPECT_EQ(static_cast<int>(mmtEdit), 3);
  EXPECT_EQ(static_cast<int>(etAppointm), 1);
  EXPECT_EQ(static_cast<int>(smsByWebGate), 0);
  EXPECT_EQ(sizeof(TVelmoSection), 1u);
  EXPECT_EQ(sizeof(TDBOpenMode), 1u);
}

TEST(EVelmoError, CarriesThePolishMessageAndIsAStdException) {
  try {
    throw EVelmoError(QStringLiteral("Nie można odczytać pliku Skin.ini"));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Nie można odczytać pliku Skin.ini");
    const auto* velmo = dynamic_cast<const EVelmoError*>(&e);
    ASSERT_NE(velmo, nullptr);
    EXPECT_EQ(velmo->Message(), QStringLiteral("Nie można odczytać pliku Skin.ini"));
  }
}

}  // namespace
}  // namespace vl
