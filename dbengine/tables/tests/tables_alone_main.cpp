// Linked from every object of the tables layer and the layers below it, and
// nothing of the folder layer: the link itself is the test (an undefined
// reference to the layer above fails it).  Running, it opens nothing.
#include "dbengine/tables/table_folder.h"

int main() {
  // The interface the folder layer implements is all the tables layer knows of it.
  return sizeof(orvane::TTableOpenOptions) > 0 ? 0 : 1;
}
