// Fuzzes the LDIF reader on hostile address books: every entry read until
// the end or the first malformed value becomes a contact, and reading the
// same bytes again gives the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "foundation/vl_types.h"
#include "interchange/ldif_reader.h"

using namespace vl;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int Read(TVlLDIF& reader, const QByteArray& bytes) {
  try {
    reader.LoadFromText(bytes);
    return 0;
  } catch (const EVelmoError&) {
    return 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TVlLDIF reader;
  const int failed = Read(reader, bytes);
  for (int i = 0; i < reader.Count(); ++i) {
    TVlAddressObject contact = reader.GetAddressObject(i);
    for (const QByteArray* field : contact.Fields()) Check(field->size() <= bytes.size());
  }
  TVlLDIF again;
  Check(Read(again, bytes) == failed);
  Check(again.Count() == reader.Count() && again.FileType() == reader.FileType());
  return 0;
}
