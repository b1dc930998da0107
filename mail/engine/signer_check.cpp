#include "mail/engine/signer_check.h"

namespace vl {
namespace {

constexpr char kStatusGood[] = "*** PGP Signature Status: good";
constexpr char kStatusUnverified[] = "*** PGP Signature Status: unverified signer";
constexpr char kSignerPrefix[] = "*** Signer: ";

// The address inside the last "<...>" of a Signer line's user id, before its
// " [fingerprint]"; the whole user id when it has no angle brackets.
QByteArray SignerAddress(const QByteArray& signerLine) {
  QByteArray userId = signerLine.mid(static_cast<int>(sizeof(kSignerPrefix) - 1));
  const qsizetype fingerprint = userId.lastIndexOf(" [");
  if (fingerprint >= 0) userId.truncate(fingerprint);
  const qsizetype open = userId.lastIndexOf('<');
  const qsizetype close = userId.lastIndexOf('>');
  if (open >= 0 && close > open) return userId.mid(open + 1, close - open - 1).trimmed();
  return userId.trimmed();
}

}  // namespace

bool DowngradeSignerOtherThanSender(QList<QByteArray>& lines, const QByteArray& senderAddress) {
  if (lines.size() < 2 || lines[0] != kStatusGood || !lines[1].startsWith(kSignerPrefix)) return false;
  const QByteArray sender = senderAddress.trimmed();
  if (!sender.isEmpty() && SignerAddress(lines[1]).compare(sender, Qt::CaseInsensitive) == 0) return false;
  lines[0] = kStatusUnverified;
  return true;
}

}  // namespace vl
