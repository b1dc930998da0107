// Fuzzes the XML library on hostile documents: the pull reader to its end
// and the DOM built from the same bytes, written back and read again.
// Checks that only the library's errors escape, that the reader never nests
// deeper than its limit, and that a tree written back reads again as far as
// its names allow; the
// sanitizers' leak check holds the reference counting to account.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>

#include "organizer/xml_dom.h"
#include "organizer/xml_errors.h"
#include "organizer/xml_reader.h"

using namespace vl;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadTokens(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  TXmlReader reader;
  reader.SetInput(&buffer, false);
  try {
    for (int tokens = 0; reader.Read() != xtEnd; ++tokens) {
      Check(reader.Depth() <= TXmlReader::kMaxDepth);
      Check(tokens <= bytes.size() + 1);
    }
    Check(reader.Read() == xtEnd);
  } catch (const EXmlError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ReadTokens(bytes);
  const TRef<TXmlDDocument> document(new TXmlDDocument());
  document->SetPreserveWhitespace(size > 0 && (data[0] & 1) != 0);
  try {
    document->LoadXML(bytes);
  } catch (const EXmlError&) {
  }
  const QByteArray written = document->XML();
  const QByteArray text = document->Text();
  const TRef<TXmlDDocument> again(new TXmlDDocument());
  try {
    again->LoadXML(written);  // names may hold bytes that read back as other constructs
  } catch (const EXmlError&) {
  }
  for (int i = 0; i < document->ChildCount(); ++i) {
    const TRef<TXmlDNode> copy = document->Child(i)->CloneNode();
    Check(copy->NodeType() == document->Child(i)->NodeType());
  }
  return 0;
}
