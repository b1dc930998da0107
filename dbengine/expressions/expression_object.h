// The objects of the layers above that expressions refer to without knowing them.
//
// A node's Query and Source, and a parser's Owner and Query, point at statements
// of the SQL layer or at table cursors.  The expression layer only keeps, hands
// on and compares these references; the layers above derive their statements
// and cursors from TExpressionObject and cast back where they need their own
// type.  The expression layer never owns or frees one.
//
// An object also names the engine its expressions belong to: custom
// functions are looked up and called, and the table-file extension read, in
// that engine (nullptr: none, so no custom functions and the default
// extension).
#pragma once

namespace orvane {

class TDataEngine;

class TExpressionObject {
 public:
  virtual ~TExpressionObject() = default;
  virtual TDataEngine* ExpressionEngine() const { return nullptr; }
};

}  // namespace orvane
