// What a decoded signature's status may claim about the message's sender.
//
// The OpenPGP library checks that a good signature's key is valid for the
// user id it names on the Signer line; it is never told who sent the message.
// A signature by a valid key of somebody else (Mallory signs a message whose
// From says Bob) is therefore "good" for the library.  The viewer knows the
// sender: it hands the decoded lines here, and a "good" status stands only
// when the Signer line's address is the sender's address (case ignored);
// otherwise it becomes "unverified signer", the library's word for a
// signature whose maker nobody vouches for.
#pragma once

#include <QByteArray>
#include <QList>

namespace vl {

// Lines as SigrelDecodeLines gives them back.  Only the status block's own
// first line (it starts the text; the library defuses look-alikes inside the
// message) is looked at.  True when the status was changed.
bool DowngradeSignerOtherThanSender(QList<QByteArray>& lines, const QByteArray& senderAddress);

}  // namespace vl
