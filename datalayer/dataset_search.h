// Searches in a dataset that leave it where it stands.
//
// Contract: ContainsText answers whether an open dataset has a row whose
// field equals Text without regard to letter case (false for a closed one
// and for empty text).  The dataset is back on its row afterwards, its
// controls untouched, also when the search fails.
#pragma once

#include <string_view>

#include <QString>

#include "dbengine/sql/dataset.h"

namespace vl {

bool ContainsText(orvane::TDataSet& DataSet, std::string_view FieldName, const QString& Text);

}  // namespace vl
