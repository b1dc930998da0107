// The fixed English texts of the dataset layer's database errors; "%s" stands
// for the name or value the message quotes.
#pragma once

#include <string_view>

namespace orvane {

// Callers must supply as many values as the text has placeholders, in the order they appear; that
// order differs between texts.
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
// Raised by CheckCanModify, before Edit, Insert, Append or Delete touches a record.
inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
// Delete raises this, whereas Edit on an empty dataset starts an insert instead.
inline constexpr std::string_view kDataSetEmpty = "Cannot perform this operation on an empty dataset";
// UpdateRecord accepts key entry besides edit and insert, but ClearFields raises this for key
// entry too.
inline constexpr std::string_view kNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view kTableNotEditing = "Table is not in edit or insert mode";
inline constexpr std::string_view kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view kFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view kFieldTooLarge = "Field '%s' is too large";
inline constexpr std::string_view kFieldAccessError = "Cannot access field '%s' as type %s";
// Takes three values: the field name, the expected type, then the actual type.
inline constexpr std::string_view kFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
// The offending value comes first here, then the field name, then the range.
inline constexpr std::string_view kFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s";
// The value precedes the field name, as in the range error.
inline constexpr std::string_view kInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view kUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed";
inline constexpr std::string_view kFieldNameMissing = "Field name missing";
inline constexpr std::string_view kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view kIndexNotFound = "Index '%s' not found";
inline constexpr std::string_view kDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view kNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view kInvalidFieldSize = "Invalid field size";
inline constexpr std::string_view kFieldNotInIndex = "Field '%s' is not in the current index";
inline constexpr std::string_view kErrorCreatingHandle = "Error creating table handle";
inline constexpr std::string_view kNotABlobField = "Field '%s' is not a BLOB field";
// Raised by Resync in rmExact mode, where falling back to a neighbouring record would be wrong, as
// after a bookmark jump or a successful locate.
inline constexpr std::string_view kRecordNotFound = "Record not found";
// Locate and Lookup raise this when the key names yield an empty field list.
inline constexpr std::string_view kNoFieldsForLocate = "No fields specified for locate";
inline constexpr std::string_view kTooManyLocateFields = "Too many fields for locate";
inline constexpr std::string_view kBlobInLocate = "Blob field '%s' not allowed in locate or lookup";
// Concerns arrays only: three values for two key fields are refused, while a single value for two
// fields is accepted.
inline constexpr std::string_view kKeyValueCount = "Number of key values does not match the key fields";
inline constexpr std::string_view kNoIndexFields = "No fields defined for the current index";
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index out of range";
inline constexpr std::string_view kNoIndexFieldAccess = "Cannot access index field '%s'";
inline constexpr std::string_view kInvalidBlobStream = "Invalid class typecast";

}  // namespace orvane
