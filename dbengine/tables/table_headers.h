// The headers of a table's three files an operation concerns.
#pragma once

namespace orvane {

struct TTableHeaders {
  bool Data = false;
  bool Index = false;
  bool Blob = false;
};

}  // namespace orvane
