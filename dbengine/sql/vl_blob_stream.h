// TVlBlobStream: the program's name for the engine's BLOB stream, through
// which the data layer and the data-aware controls read and write BLOB and
// memo fields of the current record in pieces.  It adds nothing to
// TORVANEBlobStream (engine_blob_stream.h): same modes, checks and errors.
//
// It stands with the engine's components because the controls that open
// BLOB fields lie below the data layer, where the program's other names for
// the engine's components belong.
#pragma once

#include "dbengine/sql/engine_blob_stream.h"

namespace vl {

class TVlBlobStream final : public orvane::TORVANEBlobStream {
 public:
  using orvane::TORVANEBlobStream::TORVANEBlobStream;
};

}  // namespace vl
