// TVlImageList: a list of same-sized pictures with transparency, the store the
// main window's tool bars, menus and views draw their icons from.
//
// Every entry is kept as a Width() x Height() ARGB32 picture; fully
// transparent pixels are kept as transparent black, so equal pictures compare
// equal.  Pictures of another size are cut or extended at the right and
// bottom (never scaled); an extension is transparent.  Mask(n) is the entry's
// mask as an 8-bit grey picture: 255 where the entry is transparent, 0 where
// it is opaque, partial transparency in between.
//
// SetSize clears the list.  Index arguments outside 0 .. Count()-1 throw
// std::out_of_range.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>

namespace vl {

class TVlImageList {
 public:
  TVlImageList() = default;
  TVlImageList(int width, int height) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height);
  // How many entries room is made for at a time (a hint only).
  int AllocBy() const { return allocBy_; }
  void SetAllocBy(int count) { allocBy_ = count > 0 ? count : 1; }

  int Count() const { return static_cast<int>(entries_.size()); }
  void Clear() { entries_.clear(); }

  // Adds the picture with its own transparency; returns its index.
  int Add(const QImage& picture);
  // Adds the picture with transparency from a mask as Mask() describes it.
  int Add(const QImage& picture, const QImage& mask);
  // Adds the picture with every pixel of the colour made transparent.
  int AddMasked(const QImage& picture, QColor transparent);

  QImage Image(int index) const;
  QImage Mask(int index) const;

 private:
  QImage Fit(const QImage& picture) const;
  const QImage& Entry(int index) const;

  int width_ = 16;
  int height_ = 16;
  int allocBy_ = 4;
  QList<QImage> entries_;
};

}  // namespace vl
