// Lines at CR LF, CR and LF.
#include "mail/engine/text_lines.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

TEST(TextLines, SplitAtEveryKindOfBreak) {
  EXPECT_EQ(SplitTextLines(QStringLiteral("a\r\nb\rc\nd")), (QStringList{"a", "b", "c", "d"}));
  // Only CR LF counts as one break; LF CR is two, with an empty line between.
  EXPECT_EQ(SplitTextLines(QStringLiteral("a\n\rb")), (QStringList{"a", "", "b"}));
  EXPECT_EQ(SplitTextLines(QStringLiteral("a\r\n")), (QStringList{"a", ""}));
  // No text is still one empty line, so the list is not empty here.
  EXPECT_EQ(SplitTextLines(QString()), (QStringList{""}));
  EXPECT_EQ(JoinTextLines(QStringLiteral("x\r\ny\rz\n")), u"x y z ");
}

}  // namespace
}  // namespace vl
