// What the preparation of CREATE TABLE, ALTER TABLE and CREATE INDEX leaves
// for their execution: the engine's descriptors, ready to hand to the
// target's cursor.
//
// Contract:
// - Table holds the new table (CREATE TABLE) or the table after the change
//   (ALTER TABLE): header values, fields numbered as the engine takes them
//   (new fields above every number in use), the primary index first, the
//   text index, and the text-index settings the statement gave.
// - Index is the one index of CREATE INDEX.
// - Changes tells whether an ALTER TABLE changes anything; TargetFound is
//   false when ALTER TABLE IF EXISTS found no table and prepared nothing.
#pragma once

#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/table_definition.h"

namespace orvane {

struct TPreparedDefinitions {
  TTableDefinition Table;
  TIndexDescriptor Index;
  bool Changes = false;
  bool TargetFound = true;
};

}  // namespace orvane
