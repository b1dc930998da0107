// The program's search definitions: one TFindDef per searchable section, as
// the multi-criteria search dialog offers them (criterion captions in dialog
// order, compared columns, table expressions, extra conditions, kinds of
// comparison, masks and lengths).  Date criteria use the mask
// kFindDateMask.
#pragma once

#include "foundation/find_def.h"
#include "foundation/vl_types.h"

namespace vl {

inline constexpr char kFindDateMask[] = "9999/99/99;1;_";

// The definition of the section; false (def left as it was) for the summary,
// which has none.  Calendar means the appointments.
bool SectionFindDef(TVelmoSection section, TFindDef& def);

}  // namespace vl
