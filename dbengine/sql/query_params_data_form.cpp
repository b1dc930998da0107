// The older binary form of a stored parameter list ("Data"): a 32-bit count,
// then per parameter a 32-bit name length and the name, one byte DataType,
// and unless that is ftUnknown a 32-bit value size and the value (BLOB types
// raw, read as a BLOB; other types in engine form); then one byte that, when
// not 0, makes the value Null, and one byte Bound.  The bytes come from
// outside: every count and length is checked against what is left.
#include <cstring>
#include <string>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/query_component_messages.h"
#include "dbengine/sql/query_params.h"

namespace orvane {

namespace {

class TDataFormReader {
 public:
  explicit TDataFormReader(std::span<const std::uint8_t> Data) : Data_(Data) {}

  std::size_t Left() const { return Data_.size() - At_; }
  std::uint32_t ReadCount(std::string_view What) {
    Need(4, What);
    std::uint32_t value;
    std::memcpy(&value, Data_.data() + At_, 4);
    At_ += 4;
    return value;
  }
  std::uint8_t ReadByte(std::string_view What) {
    Need(1, What);
    return Data_[At_++];
  }
  std::span<const std::uint8_t> ReadBytes(std::size_t Count, std::string_view What) {
    Need(Count, What);
    const auto bytes = Data_.subspan(At_, Count);
    At_ += Count;
    return bytes;
  }

  [[noreturn]] static void Damaged(const std::string& Why) { DatabaseErrorFmt(kDamagedParamData, Why); }

 private:
  void Need(std::size_t Count, std::string_view What) const {
    if (Count > Left()) Damaged(std::string(What) + " runs past the end");
  }

  std::span<const std::uint8_t> Data_;
  std::size_t At_ = 0;
};

// The smallest parameter: name length, type, null and bound bytes.
constexpr std::size_t kSmallestParam = 4 + 1 + 1 + 1;

}  // namespace

void TORVANEParams::ReadDataForm(std::span<const std::uint8_t> Data) {
  Clear();
  TDataFormReader reader(Data);
  TORVANEParams read(Owner_);
  try {
    const std::uint32_t count = reader.ReadCount("the parameter count");
    if (count > reader.Left() / kSmallestParam) {
      TDataFormReader::Damaged(std::to_string(count) + " parameters cannot fit in " +
                               std::to_string(reader.Left()) + " bytes");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t nameLength = reader.ReadCount("a name length");
      const auto name = reader.ReadBytes(nameLength, "a name");
      TORVANEParam& param = read.Add(std::string(name.begin(), name.end()));
      const std::uint8_t type = reader.ReadByte("a data type");
      if (type > static_cast<std::uint8_t>(TFieldType::ftGuid)) {
        TDataFormReader::Damaged("data type " + std::to_string(type) + " is not known");
      }
      param.DataType_ = static_cast<TFieldType>(type);
      if (param.DataType_ != TFieldType::ftUnknown) {
        const std::uint32_t size = reader.ReadCount("a value size");
        const auto value = reader.ReadBytes(size, "a value");
        if (IsParamBlobType(param.DataType_)) {
          param.SetAsBlob(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
        } else {
          param.SetData(value.data(), value.size());
        }
      }
      if (reader.ReadByte("a null flag") != 0) param.SetValue(TVariant::Null());
      param.SetBound(reader.ReadByte("a bound flag") != 0);
    }
    if (reader.Left() != 0) TDataFormReader::Damaged(std::to_string(reader.Left()) + " bytes follow the list");
  } catch (const EDatabaseError& e) {
    const std::string message = e.what();
    if (message.rfind("Damaged parameter data", 0) == 0) throw;
    TDataFormReader::Damaged(message);
  }
  Assign(read);
}

}  // namespace orvane
