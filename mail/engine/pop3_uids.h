// The server's unique ids as the receiving worker compares them with
// `mail_synchronize`.
//
// Contract (NormalizeUids):
// - Each id is cut before ",S=" (a size suffix some servers append), then to
//   its first 70 characters (all the table keeps).
// - Ids compare exactly: "abc" and "ABC" are two messages.
// - Counts tells how often each normalised id occurs; an id counted more than
//   once can't name one message.
#pragma once

#include <vector>

#include <QByteArray>
#include <QHash>

#include "mail/engine/pop3_client.h"

namespace vl {

inline constexpr int kStoredUidLength = 70;

struct TServerUid {
  int Number = 0;
  QByteArray Uid;
};

struct TServerUids {
  std::vector<TServerUid> List;  // in server order
  QHash<QByteArray, int> Counts;
};

QByteArray NormalizeUid(const QByteArray& Uid);
TServerUids NormalizeUids(const std::vector<TPOP3Uid>& Uids);

}  // namespace vl
