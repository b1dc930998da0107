// Engine error codes: every failure inside the database engine is one of these
// unsigned 16-bit numbers.  Their message texts live in engine_messages.cpp.
#pragma once

#include <cstdint>

namespace orvane {

// Zero cannot travel as a failure: the file layer answers negated codes and
// TEngineFile::CheckResult raises only for results below zero. A uint16_t is promoted to int
// before negation, so -ORVANE_OSENOENT is -11010; keep such results in a signed type wider than 16
// bits, since storing that one in a uint16_t gives 54526, which passes as success.
inline constexpr std::uint16_t ORVANE_NONE = 0;
inline constexpr std::uint16_t ORVANE_BOF = 8705;
inline constexpr std::uint16_t ORVANE_EOF = 8706;
inline constexpr std::uint16_t ORVANE_KEYORRECDELETED = 8708;
inline constexpr std::uint16_t ORVANE_NOCURRREC = 8709;
inline constexpr std::uint16_t ORVANE_RECNOTFOUND = 8710;
inline constexpr std::uint16_t ORVANE_ENDOFBLOB = 8711;
inline constexpr std::uint16_t ORVANE_HEADERCORRUPT = 8961;
inline constexpr std::uint16_t ORVANE_FILECORRUPT = 8962;
inline constexpr std::uint16_t ORVANE_MEMOCORRUPT = 8963;
inline constexpr std::uint16_t ORVANE_INDEXCORRUPT = 8965;
// TEngineFile raises this for a failed or unexpectedly short read, and also when the side of a
// copy that supplies the bytes has no file attached: the file itself in a backup, the stream in a
// restore or a skip.
inline constexpr std::uint16_t ORVANE_READERR = 9217;
// The counterpart for the receiving side: a restore into a handle without a file and a backup into
// a stream without one both end here, as does a write that a test hook turns down.
inline constexpr std::uint16_t ORVANE_WRITEERR = 9218;
inline constexpr std::uint16_t ORVANE_RECTOOBIG = 9477;
inline constexpr std::uint16_t ORVANE_TABLEFULL = 9479;
inline constexpr std::uint16_t ORVANE_DATABASEFULL = 9480;
inline constexpr std::uint16_t ORVANE_INTERNALLIMIT = 9482;
inline constexpr std::uint16_t ORVANE_INDEXLIMIT = 9487;
inline constexpr std::uint16_t ORVANE_FLDLIMIT = 9492;
inline constexpr std::uint16_t ORVANE_OPENBLOBLIMIT = 9494;
inline constexpr std::uint16_t ORVANE_BLOBLIMIT = 9498;
inline constexpr std::uint16_t ORVANE_KEYVIOL = 9729;
inline constexpr std::uint16_t ORVANE_MINVALERR = 9730;
inline constexpr std::uint16_t ORVANE_MAXVALERR = 9731;
inline constexpr std::uint16_t ORVANE_REQDERR = 9732;
inline constexpr std::uint16_t ORVANE_OUTOFRANGE = 9985;
inline constexpr std::uint16_t ORVANE_PRIMARYKEYREDEFINE = 9993;
inline constexpr std::uint16_t ORVANE_INVALIDBLOBOFFSET = 9998;
inline constexpr std::uint16_t ORVANE_INVALIDFLDTYPE = 10000;
inline constexpr std::uint16_t ORVANE_INVALIDVCHKSTRUCT = 10006;
inline constexpr std::uint16_t ORVANE_INDEXNAMEREQUIRED = 10010;
inline constexpr std::uint16_t ORVANE_INVALIDPASSWORD = 10015;
inline constexpr std::uint16_t ORVANE_INVALIDINDEXNAME = 10022;
inline constexpr std::uint16_t ORVANE_INVALIDIDXDESC = 10023;
inline constexpr std::uint16_t ORVANE_INVALIDKEY = 10026;
inline constexpr std::uint16_t ORVANE_INDEXEXISTS = 10027;
inline constexpr std::uint16_t ORVANE_INVALIDBLOBLEN = 10029;
inline constexpr std::uint16_t ORVANE_INVALIDBLOBHANDLE = 10030;
inline constexpr std::uint16_t ORVANE_TABLEOPEN = 10031;
inline constexpr std::uint16_t ORVANE_INVALIDFIELDNAME = 10038;
inline constexpr std::uint16_t ORVANE_NOSUCHFILTER = 10050;
inline constexpr std::uint16_t ORVANE_INVALIDFILTER = 10051;
// TEngineFile::LockRegion answers a refused lock with false and no code, so whoever turns that
// answer into an error has to choose the code. In this run each lock code is directly followed by
// its unlock code.
inline constexpr std::uint16_t ORVANE_LOCKREADLOCK = 10221;
inline constexpr std::uint16_t ORVANE_LOCKREADUNLOCK = 10222;
inline constexpr std::uint16_t ORVANE_LOCKWRITELOCK = 10223;
inline constexpr std::uint16_t ORVANE_LOCKWRITEUNLOCK = 10224;
inline constexpr std::uint16_t ORVANE_READLOCK = 10225;
inline constexpr std::uint16_t ORVANE_READUNLOCK = 10226;
inline constexpr std::uint16_t ORVANE_WRITELOCK = 10227;
inline constexpr std::uint16_t ORVANE_WRITEUNLOCK = 10228;
inline constexpr std::uint16_t ORVANE_TRANSLOCK = 10229;
inline constexpr std::uint16_t ORVANE_TRANSUNLOCK = 10230;
inline constexpr std::uint16_t ORVANE_LOCKED = 10241;
inline constexpr std::uint16_t ORVANE_UNLOCKFAILED = 10242;
inline constexpr std::uint16_t ORVANE_NEEDEXCLACCESS = 10253;
inline constexpr std::uint16_t ORVANE_RECLOCKFAILED = 10258;
inline constexpr std::uint16_t ORVANE_NOTSUFFTABLERIGHTS = 10498;
inline constexpr std::uint16_t ORVANE_NOTABLOB = 10753;
// Besides a missing file, TEngineFile uses this when it has no engine to ask, or when the
// open-file table reports success but hands back no file.
inline constexpr std::uint16_t ORVANE_OSENOENT = 11010;
inline constexpr std::uint16_t ORVANE_OSEMFILE = 11012;
// Reaches callers as -11013 from the open-file table when an exclusive hold stands in the way;
// CheckResult turns it back into 11013.
inline constexpr std::uint16_t ORVANE_OSEACCES = 11013;
inline constexpr std::uint16_t ORVANE_OSEBADF = 11014;
inline constexpr std::uint16_t ORVANE_OSENOMEM = 11016;
inline constexpr std::uint16_t ORVANE_OSENODEV = 11023;
inline constexpr std::uint16_t ORVANE_OSENOTSAM = 11025;
// Also the fallback of EngineErrorCode for an exception that is not an engine exception, so seeing
// it does not prove that an operating-system call failed.
inline constexpr std::uint16_t ORVANE_OSUNKNOWN = 11047;
inline constexpr std::uint16_t ORVANE_IMPORTERROR = 11309;
inline constexpr std::uint16_t ORVANE_EXPORTERROR = 11310;
inline constexpr std::uint16_t ORVANE_LOADSTREAMERROR = 11312;
inline constexpr std::uint16_t ORVANE_SAVESTREAMERROR = 11313;
inline constexpr std::uint16_t ORVANE_TRIGGERERROR = 11314;
inline constexpr std::uint16_t ORVANE_SQLPARSE = 11949;
inline constexpr std::uint16_t ORVANE_SQLEXEC = 11950;
inline constexpr std::uint16_t ORVANE_SQLLIMIT = 11951;
inline constexpr std::uint16_t ORVANE_OLDVERSION = 12035;
inline constexpr std::uint16_t ORVANE_BADSIGNATURE = 12036;
inline constexpr std::uint16_t ORVANE_SEARCHCOLREQD = 12292;
inline constexpr std::uint16_t ORVANE_TABLEEXISTS = 13060;
inline constexpr std::uint16_t ORVANE_COMPRESS = 15001;
inline constexpr std::uint16_t ORVANE_UNCOMPRESS = 15002;
inline constexpr std::uint16_t ORVANE_CANNOTLOADLDDRV = 15878;

}  // namespace orvane
