// TORVANEParam: assignment from and to lists of lines, datasets and objects
// that save themselves to a stream (contract in query_params.h).
#include <string>
#include <vector>

#include "dbengine/sql/engine_dataset.h"
#include "dbengine/sql/query_params.h"
#include "dbengine/sql/stream.h"

namespace orvane {

void TORVANEParam::AssignStrings(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  SetAsMemo(text);
}

void TORVANEParam::AssignDataSet(TORVANEDataSet& Source) {
  TMemoryStream stream;
  Source.SaveToStream(stream);
  LoadFromStream(stream, TFieldType::ftBlob);
}

void TORVANEParam::AssignStreamObject(const std::function<void(TStream&)>& SaveTo) {
  TMemoryStream stream;
  SaveTo(stream);
  LoadFromStream(stream, TFieldType::ftGraphic);
}

void TORVANEParam::AssignToDataSet(TORVANEDataSet& Dest) const {
  const std::string bytes = AsBlob();
  TMemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  Dest.LoadFromStream(stream);
}

}  // namespace orvane
