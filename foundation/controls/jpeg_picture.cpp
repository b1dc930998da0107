/*
 * Holds a decoded image beside its JPEG bytes. The bytes act as a cache: LoadJpeg fills it with
 * its input, AssignBitmap empties it, and JpegBytes encodes the image when it finds it empty.
 */
#include "foundation/controls/jpeg_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace vl {

bool TJpegPicture::LoadJpeg(const QByteArray& Bytes) {
  if (Bytes.isEmpty() || Bytes.size() > kMaxBytes) return false;
  QBuffer buffer;
  buffer.setData(Bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull()) return false;
  Image_ = std::move(image);
  Jpeg_ = Bytes;
  return true;
}

void TJpegPicture::AssignBitmap(const QImage& Bitmap) {
  Image_ = Bitmap;
  Jpeg_.clear();
}

QByteArray TJpegPicture::JpegBytes() const {
  if (Jpeg_.isEmpty() && !Image_.isNull()) {
    QBuffer buffer(&Jpeg_);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kQuality);
    // JPEG has no alpha channel, so an image with one is converted first.
    const QImage opaque = Image_.hasAlphaChannel() ? Image_.convertToFormat(QImage::Format_RGB32) : Image_;
    // Clearing drops partial output; the empty cache makes the next call try again.
    if (!writer.write(opaque)) Jpeg_.clear();
  }
  return Jpeg_;
}

void TJpegPicture::Clear() {
  Image_ = QImage();
  Jpeg_.clear();
}

}  // namespace vl
