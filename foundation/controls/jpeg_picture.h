// TJpegPicture: the photo control's picture, always kept as a JPEG.
//
// Contract:
// - Empty, or an image with its JPEG form.  LoadJpeg keeps the bytes it
//   decoded exactly as they are; AssignBitmap takes over an image that is
//   compressed at quality 100 when its JPEG form is first asked for.
// - LoadJpeg accepts only bytes that decode as JPEG (at most kMaxBytes); on
//   any other it answers false and the picture stays as it was.
// - JpegBytes is empty for an empty picture, and for an image the encoder
//   could not write.
#pragma once

#include <QByteArray>
#include <QImage>

namespace vl {

class TJpegPicture {
 public:
  static constexpr int kQuality = 100;
  // The largest JPEG (and picture file) taken in: 64 MiB.
  static constexpr qint64 kMaxBytes = qint64{64} << 20;

  bool IsEmpty() const { return Image_.isNull(); }
  const QImage& Image() const { return Image_; }
  QSize Size() const { return Image_.size(); }

  bool LoadJpeg(const QByteArray& Bytes);
  void AssignBitmap(const QImage& Bitmap);
  QByteArray JpegBytes() const;
  void Clear();

 private:
  QImage Image_;
  mutable QByteArray Jpeg_;
};

}  // namespace vl
