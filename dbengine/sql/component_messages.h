// The fixed English texts of the database errors of the engine, session and
// database components; "%s" stands for the name the message quotes.
#pragma once

#include <string_view>

namespace orvane {

// Unlike the constants below, this is a version label and not an error text.
inline constexpr std::string_view kEngineVersionText = "4.26 Build 3";

// These constants are views of string literals, so they stay valid for the whole run and no caller
// owns or frees them.
inline constexpr std::string_view kEngineAlreadyExists = "An engine component already exists";
inline constexpr std::string_view kEngineActive =
    "Cannot perform this operation when the engine is active";
// Takes one argument, and the quotes are part of the text: the name x gives Session name 'x' is
// not valid.
inline constexpr std::string_view kSessionNameInvalid = "Session name '%s' is not valid";

// This text and kSessionActive are opposites: one refuses work that needs an active session, the
// other work that needs an inactive one.
inline constexpr std::string_view kSessionInactive =
    "Cannot perform this operation on an inactive session";
inline constexpr std::string_view kSessionActive =
    "Cannot perform this operation on an active session";
// Has no %s, since there is no name to quote, unlike the invalid and duplicate texts.
inline constexpr std::string_view kSessionNameMissing = "Session name is missing";
inline constexpr std::string_view kSessionNameExists = "Session name '%s' already exists";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session";
inline constexpr std::string_view kAutoSessionOnly =
    "The active auto-session can be the only active session";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists";
inline constexpr std::string_view kSessionNotCreated = "Error creating session handle";

inline constexpr std::string_view kDatabaseClosed =
    "Cannot perform this operation on a closed database";
inline constexpr std::string_view kDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing";
inline constexpr std::string_view kDatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr std::string_view kDatabaseNameExists = "Database name '%s' already exists";
// Takes the database name, as does kNoTransaction for the opposite state; for Stock it reads
// Database 'Stock' already has an active transaction.
inline constexpr std::string_view kTransactionActive =
    "Database '%s' already has an active transaction";
inline constexpr std::string_view kNoTransaction = "Database '%s' has no active transaction";

inline constexpr std::string_view kMissingTableName = "Missing table name";
inline constexpr std::string_view kOnePrimaryIndex = "Only one primary index allowed per table";

}  // namespace orvane
