// File names of a message's parts: what a received name may become before it
// names a file of the message's temporary folder or a stored row.
//
// Contract:
// - CleanPartName removes \ / : * ? " < > | and writes characters below 32
//   as '_'.
// - IsSafePartName: a plain name of one folder entry: not empty, not "." or
//   "..", no '/', '\' or NUL, at most kMaxPartNameBytes octets in UTF-8.
// - CutPartName shortens a name to at most MaxBytes octets of UTF-8, whole
//   characters, keeping an extension of up to 32 octets.
// - UniquePartName answers Name, or when Taken holds it (any case) stem + n +
//   extension with the first n from 0 that Taken does not hold.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

inline constexpr int kMaxPartNameBytes = 255;

QString CleanPartName(const QString& Name);
bool IsSafePartName(const QString& Name);
QString CutPartName(const QString& Name, int MaxBytes);
QString UniquePartName(const QString& Name, const QStringList& Taken);

}  // namespace vl
