// The custom functions an application adds to the engine's expression
// language: TORVANEFunctions, owned by the engine component, declares them
// (name, result type, argument types); the engine component's
// OnCustomFunction computes them.
//
// Contract:
// - Declarations change only while the engine is inactive ("Cannot perform
//   this operation when the engine is active"); the engine reads them when it
//   starts (BuildDescriptors through the engine's functions-provider hook) and
//   forgets them when it stops.
// - BuildDescriptors checks every function before it hands any over: a result
//   type without engine type raises "No function result type for function
//   '%s'", an argument without one "Function parameter data type missing for
//   function '%s'", more than 64 arguments or more than 1023 functions a clear
//   error of their own.  The engine then stays inactive.  Names are cut to 128
//   characters; BLOB types map to engine type 3.
// - A function reads and writes ResultType through the first function of its
//   name in the collection (ignoring case), so two functions named alike are
//   one function to the engine.
// - The dispatcher (DispatchCustomFunction) presents the arguments as a
//   TORVANEParams list (a BLOB or memo argument as ftBlob), calls the handler
//   with Result Null, and converts the result from the whole value: a BLOB
//   result takes the bytes of a text (other kinds give NULL; an empty text is
//   NULL, as empty values are everywhere in the engine);
//   any other result is written in the engine form of its kind and converted
//   to the declared type, a text result cut to 512 characters; a value that
//   does not convert gives NULL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_hooks.h"
#include "dbengine/sql/field_type.h"

namespace orvane {

class TORVANEEngine;
class TORVANEFunction;
class TORVANEFunctions;

class TORVANEFunctionParam {
 public:
  explicit TORVANEFunctionParam(TORVANEFunction& Function) : Function_(Function) {}
  TFieldType DataType() const { return DataType_; }
  void SetDataType(TFieldType Value);

 private:
  TORVANEFunction& Function_;
  TFieldType DataType_ = TFieldType::ftUnknown;
};

class TORVANEFunctionParams {
 public:
  explicit TORVANEFunctionParams(TORVANEFunction& Function) : Function_(Function) {}
  std::size_t Count() const { return Items_.size(); }
  TORVANEFunctionParam& Items(std::size_t Index) const { return *Items_.at(Index); }
  TORVANEFunctionParam& Add(TFieldType DataType = TFieldType::ftUnknown);
  void Clear();
  void Assign(const TORVANEFunctionParams& Source);

 private:
  TORVANEFunction& Function_;
  std::vector<std::unique_ptr<TORVANEFunctionParam>> Items_;
};

class TORVANEFunction {
 public:
  TORVANEFunction(TORVANEFunctions& Collection, std::string_view Name);

  const std::string& Name() const { return Name_; }
  void SetName(std::string_view Value);
  TFieldType ResultType() const;
  void SetResultType(TFieldType Value);
  TORVANEFunctionParams& Params() { return Params_; }
  const TORVANEFunctionParams& Params() const { return Params_; }
  void Assign(const TORVANEFunction& Source);
  std::string DisplayName() const { return Name_.empty() ? "TORVANEFunction" : Name_; }

  // "Cannot perform this operation when the engine is active".
  void CheckInactive() const;

 private:
  TORVANEFunction& Carrier() const;

  TORVANEFunctions& Collection_;
  std::string Name_;
  TFieldType ResultType_ = TFieldType::ftUnknown;
  TORVANEFunctionParams Params_;
};

class TORVANEFunctions {
 public:
  explicit TORVANEFunctions(TORVANEEngine& Engine) : Engine_(Engine) {}

  TORVANEEngine& Engine() const { return Engine_; }
  std::size_t Count() const { return Items_.size(); }
  TORVANEFunction& Items(std::size_t Index) const { return *Items_.at(Index); }
  TORVANEFunction& Add(std::string_view Name = {});
  void Delete(std::size_t Index);
  void Clear();
  void Assign(const TORVANEFunctions& Source);
  TORVANEFunction* FindFunction(std::string_view Name) const;
  // "Function '%s' not found".
  TORVANEFunction& FunctionByName(std::string_view Name) const;

  // Appends the descriptions of every declared function to Table (checked
  // first, see above); answers their count.
  std::uint16_t BuildDescriptors(std::vector<TCustomFunctionDescription>& Table,
                                 std::uint16_t MaxCount) const;

  void CheckInactive() const;

 private:
  TORVANEEngine& Engine_;
  std::vector<std::unique_ptr<TORVANEFunction>> Items_;
};

// The engine component's custom-function hook: calls Engine's
// OnCustomFunction with the arguments and gives back the result bytes.
void DispatchCustomFunction(TORVANEEngine& Engine, std::string_view Name, std::uint16_t ArgumentCount,
                            std::optional<std::vector<std::uint8_t>>& Result, std::uint8_t ResultType,
                            const std::uint8_t* Values, const TFieldDescriptor* ArgumentDescriptors);

}  // namespace orvane
