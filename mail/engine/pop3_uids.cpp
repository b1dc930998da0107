/*
 * Reduces server ids to the form the sync table stores and tallies them; repeated ids stay in the
 * list, so only the count reveals them.
 */
#include "mail/engine/pop3_uids.h"

namespace vl {

QByteArray NormalizeUid(const QByteArray& Uid) {
  QByteArray uid = Uid;
  const qsizetype size = uid.indexOf(",S=");
  // The suffix must go before the length cut: with 68 characters ahead of ",S=", cutting to 70
  // first would leave ",S" behind.
  if (size >= 0) uid.truncate(size);
  if (uid.size() > kStoredUidLength) uid.truncate(kStoredUidLength);
  return uid;
}

TServerUids NormalizeUids(const std::vector<TPOP3Uid>& Uids) {
  TServerUids result;
  result.List.reserve(Uids.size());
  for (const TPOP3Uid& uid : Uids) {
    TServerUid normalized{uid.Number, NormalizeUid(uid.Uid)};
    ++result.Counts[normalized.Uid];
    result.List.push_back(std::move(normalized));
  }
  return result;
}

}  // namespace vl
