// The objects of the layers above that expressions refer to without knowing them.
//
// A node's Query and Source, and a parser's Owner and Query, point at statements
// of the SQL layer or at table cursors.  The expression layer only keeps, hands
// on and compares these references; the layers above derive their statements
// and cursors from TExpressionObject and cast back where they need their own
// type.  The expression layer never owns or frees one.
#pragma once

namespace orvane {

class TExpressionObject {
 public:
  virtual ~TExpressionObject() = default;
};

}  // namespace orvane
