// The kind and the pixel size of a picture file, read from its header only.
//
// BMP and JPEG headers are read here; PNG, GIF and icon sizes come from Qt's
// image readers (the format is fixed by the routine, not guessed from the
// content; data that does not start like that kind gives 0 unread).  Sizes
// are 16-bit values: anything unknown, damaged, truncated or beyond 65535
// gives 0 for both.  Reading never runs past the data and ends after at most
// one pass over it.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace vl {

// By the first four bytes: 1 "BM", 2 "GIF8", 3 the PNG signature (89 "PNG"),
// 4 FF D8 (JPEG), 5 the icon header 00 00 01 00, 6 TIFF ("II*" 00 or
// "MM" 00 "*"), else 0.
int DetectImageType(const QByteArray& firstBytes);

struct TImageSize {
  int Width = 0;
  int Height = 0;
};

// BMP: the 14-byte file header starts with "BM"; width and height come from
// the 40-byte info header that follows (the height as its absolute value).
TImageSize ReadBMPSize(QIODevice& device);

// JPEG: after FF D8 the markers are read: FF, then the marker byte (further
// FF bytes are fill); SOF0 and SOF1 (C0, C1) give the height, then the width,
// as big-endian 16-bit values after the segment length and the precision
// byte; markers 01 and D0..D7 have no segment; every other segment is skipped
// by its big-endian length.  A byte other than FF where a marker belongs, a
// segment length below 2 or the end of the data gives 0.
TImageSize ReadJPEGSize(QIODevice& device);

TImageSize ReadPNGSize(QIODevice& device);
TImageSize ReadGIFSize(QIODevice& device);
TImageSize ReadIconSize(QIODevice& device);  // the first image of the icon

// The same for a file (a file that cannot be opened gives 0).
TImageSize GetBMPSize(const QString& path);
TImageSize GetJPEGSize(const QString& path);
TImageSize GetPNGSize(const QString& path);
TImageSize GetGIFSize(const QString& path);
TImageSize GetIconSize(const QString& path);

}  // namespace vl
