/*
 * Implements the storage side of an expression node: its value buffer, copying, operand ownership
 * and the form in which custom functions see its value. Buffer changes go through a few sizing
 * rules that keep small values in a block of one standard size. The paths that replace or resize a
 * value first drop the derived form cached with it, since that form was computed from the old
 * bytes. Teardown moves operands onto an explicit stack, so the depth of a tree does not consume
 * call stack.
 */
#include "dbengine/expressions/exp_token.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/field_types.h"

namespace orvane {

// The request is rounded up to kExpTokenBufferSize, so a new node has 1024 zero bytes while its
// Size is still 0.
TExpToken::TExpToken() { SetBufferSize(513); }

TExpToken::~TExpToken() {
  // Each node taken off the stack gives its operands to the stack before it
  // goes, so no destructor ever frees more than a leaf.
  std::vector<TExpTokenHolder> pending;
  TakeOperands(pending);
  while (!pending.empty()) {
    TExpTokenHolder node = std::move(pending.back());
    pending.pop_back();
    // The operands must leave before node goes out of scope at the end of this pass; its own
    // destructor then finds nothing to descend into.
    node->TakeOperands(pending);
  }
}

void TExpToken::TakeOperands(std::vector<TExpTokenHolder>& Into) {
  if (Left != nullptr) Into.push_back(std::move(Left));
  if (Right != nullptr) Into.push_back(std::move(Right));
  for (TExpTokenHolder& argument : Arguments) {
    // Empty entries are skipped, which lets the destructor dereference whatever it pops without a
    // test.
    if (argument != nullptr) Into.push_back(std::move(argument));
  }
  Left.reset();
  Right.reset();
  Arguments.clear();
}

void TExpToken::SetBufferSize(std::uint32_t NewSize) {
  DropDerived();
  if (NewSize == 0) {
    // Swapping with an empty vector releases the memory, which clear() would not guarantee.
    std::vector<std::uint8_t>().swap(Buffer_);
    return;
  }
  if (NewSize <= kExpTokenBufferSize) {
    // A 2000-byte buffer asked for 100 bytes is replaced by one of 1024 that keeps the first 1024
    // bytes; a buffer already at 1024 is left untouched.
    if (Buffer_.size() != kExpTokenBufferSize) {
      const std::size_t kept = std::min<std::size_t>(Buffer_.size(), kExpTokenBufferSize);
      std::vector<std::uint8_t> resized(kExpTokenBufferSize, 0);
      std::copy_n(Buffer_.begin(), kept, resized.begin());
      Buffer_.swap(resized);
    }
    return;
  }
  // From 2000 bytes, a request for 3000 grows the buffer, while one for 1500 leaves it at 2000.
  if (NewSize > Buffer_.size()) Buffer_.resize(NewSize, 0);
}

void TExpToken::SetDataSize(std::uint32_t NewSize) {
  // An unchanged size leaves the buffer and its contents alone, so a writer that needs cleared
  // bytes must clear them itself.
  if (NewSize == Size) return;
  SetBufferSize(NewSize);
  Size = NewSize;
}

void TExpToken::Assign(const TExpToken& Other) {
  if (&Other == this) return;
  DropDerived();
  Text = Other.Text;
  Kind = Other.Kind;
  Operator = Other.Operator;
  OptimizeLevel = Other.OptimizeLevel;
  OptimizeData = Other.OptimizeData;
  OptimizeCount = Other.OptimizeCount;
  OptimizeCost = Other.OptimizeCost;
  Depth = Other.Depth;
  Name = Other.Name;
  FieldNo = Other.FieldNo;
  TableName = Other.TableName;
  Source = Other.Source;
  Query = Other.Query;
  // Leaves at least as many bytes as Other holds, so the copy below fits. A 3000-byte buffer
  // receiving 2000 bytes stays at 3000 and keeps its old tail.
  SetBufferSize(Other.ValueCapacity());
  std::copy(Other.Buffer_.begin(), Other.Buffer_.end(), Buffer_.begin());
  IsNull = Other.IsNull;
  Clamped = Other.Clamped;
  PrefixLength = Other.PrefixLength;
  CaseInsensitive = Other.CaseInsensitive;
  DataType = Other.DataType;
  SubType = Other.SubType;
  Size = Other.Size;
  Scale = Other.Scale;
  Parent = Other.Parent;
}

void TExpToken::AssignValue(const TExpToken& Other) {
  if (&Other == this) return;
  DropDerived();
  // With equal buffers only the live bytes move: an integer of size 4 copies 5 bytes, not 1024.
  // What lies beyond them is left over from the previous value and must not be read.
  if (Buffer_.size() == Other.Buffer_.size()) {
    // Readers read at most Size bytes and a string's terminator after them.
    const std::size_t held = std::min<std::size_t>(std::size_t{Other.Size} + 1, Buffer_.size());
    // Numbers of 2, 4 and 8 bytes with their terminator copy without a call.
    switch (held) {
      case 3: std::memcpy(Buffer_.data(), Other.Buffer_.data(), 3); break;
      case 5: std::memcpy(Buffer_.data(), Other.Buffer_.data(), 5); break;
      case 9: std::memcpy(Buffer_.data(), Other.Buffer_.data(), 9); break;
      default: std::copy_n(Other.Buffer_.begin(), held, Buffer_.begin()); break;
    }
  } else {
    // Takes over the other buffer's exact size, which may be smaller than the present one.
    Buffer_ = Other.Buffer_;
  }
  IsNull = Other.IsNull;
  Clamped = Other.Clamped;
  DataType = Other.DataType;
  SubType = Other.SubType;
  Size = Other.Size;
  Scale = Other.Scale;
}

TExpToken* TExpToken::GetArgument(std::size_t Index) const {
  return Index < Arguments.size() ? Arguments[Index].get() : nullptr;
}

void TExpToken::SetArgument(std::size_t Index, TExpTokenHolder Node) {
  if (Index >= Arguments.size()) Arguments.resize(Index + 1);
  Arguments[Index] = std::move(Node);
}

bool TExpToken::PassedAsMemo() const {
  if (DataType == dtBlob) return true;
  // Size counts the terminator, so 512 characters give Size 513 and still travel as text; 513
  // characters give 514 and go by reference.
  return DataType == dtString && Size > kMaxParamStringLength + 1;
}

std::uint8_t TExpToken::ParamDataType() const { return PassedAsMemo() ? dtBlob : DataType; }

std::uint8_t TExpToken::ParamSubType() const { return PassedAsMemo() ? stMemo : SubType; }

std::uint32_t TExpToken::ParamSize() const {
  return PassedAsMemo() ? static_cast<std::uint32_t>(sizeof(TMemoParamReference)) : Size;
}

void TExpToken::GetParamValue(void* Buffer) const {
  if (PassedAsMemo()) {
    TMemoParamReference reference;
    // The length leaves out the terminator: a string of Size 601 is passed as 600. The guard keeps
    // a Size of 0 from wrapping around.
    reference.Length = Size > 0 ? Size - 1 : 0;
    reference.Text = reinterpret_cast<const char*>(Buffer_.data());
    // Copied bytewise because the destination may be unaligned, as it is behind an indicator byte.
    std::memcpy(Buffer, &reference, sizeof reference);
    return;
  }
  std::memcpy(Buffer, Buffer_.data(), std::min<std::size_t>(Size, Buffer_.size()));
}

}  // namespace orvane
