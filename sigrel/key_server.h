// Keys from the key server that GnuPG is configured with (dirmngr.conf),
// asked through GnuPG's dirmngr.
//
// A failed connection or an error answer tells the user "Blad podczas
// laczenia sie z serwerem!" and counts as nothing found; it never fails the
// operation by itself.  An answer that brings any key other than the ones
// asked for is not imported at all.
#pragma once

#include <string_view>

namespace sigrel {

// Searches the key server once for the address (UTF-8) and imports only the
// listed keys whose user ids name exactly that address and that are not
// revoked, disabled or expired.  True when something was imported.
bool FetchKeysForAddress(std::string_view address);

// Imports the key with this fingerprint (or long key id).  True when imported.
bool FetchKeyById(std::string_view keyId);

}  // namespace sigrel
