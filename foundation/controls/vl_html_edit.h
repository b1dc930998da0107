// TVlHTMLEdit: the program's HTML editor (message bodies, notes, task and
// appointment descriptions, the mail signature): TVlIEViewer with editing
// switched on.  Commands are operations on the current selection (or the
// caret) and queries read its formats; commands and queries need a document
// (SetHTML or LoadFromFile first) and do nothing, or answer empty, 0 or
// false, without one.
//
// Loading: SetHTML keeps the style elements and comments of the text's head
// (ExtractHeadStyles) of the first text that has any, drops the first
// "<META http-equiv=X-UA-Compatible" tag, detaches OnCommandStateChange and
// shows the text; OnDocumentComplete follows from the event loop, after which
// owners switch editing on (SetEditable) and attach OnCommandStateChange
// again.  Text is Unicode all the way.
//
// GetHTML is the BODY element of the document (never the HTML element or a
// DOCTYPE) with the saved head styles put in front in a HEAD element.
// SaveToFile writes the body's inner HTML in Windows-1250, characters outside
// it as numeric references, lines ended by CR LF.
//
// Pictures: InsertImage and pasting a picture insert a private temporary copy
// (the user's file is never referenced); DeleteTempImages deletes the copies.
// A copy that cannot be made raises EVelmoError and inserts nothing.
//
// Font sizes are the HTML sizes 1..7 (8, 10, 12, 14, 18, 24, 36 points);
// alignments 0 left, 1 right, 2 centre, 3 justified; colours as in
// html_routines.h.
#pragma once

#include <cstdint>
#include <functional>

#include <QStringList>

#include "foundation/controls/vl_ie_viewer.h"

class QImage;
class QTextDocument;

namespace vl {

class TVlHTMLEdit : public TVlIEViewer {
 public:
  explicit TVlHTMLEdit(QWidget* parent = nullptr);
  ~TVlHTMLEdit() override;

  void SetHTML(const QString& html);
  QString GetHTML() const;
  // False when the file cannot be read.
  bool LoadFromFile(const QString& fileName);
  // Throws std::runtime_error when the file cannot be written.
  void SaveToFile(const QString& fileName) const;
  void SetEditable(bool value);
  // The document, none before anything was loaded.
  QTextDocument* GetDocument() const;
  void DeleteTempImages();
  const QStringList& TempImages() const { return tempImages_; }
  const QString& SavedHeadStyles() const { return savedHeadStyles_; }

  // The style elements and comments of the head of html, in order and as
  // written; empty without a BODY and a HEAD before it.
  static QString ExtractHeadStyles(const QString& html);

  // -- Commands.
  void SetFontName(const QString& name);
  void SetFontSize(int size);
  void SetBold(bool value);
  void SetItalic(bool value);
  void SetUnderline(bool value);
  void SetAlignment(int alignment);
  void SetFontColor(std::int32_t color);
  // Turn the selected paragraphs into a numbered / bulleted list, or back.
  void InsertOrderedList();
  void InsertUnorderedList();
  void CutToClipboard();
  void CopyToClipboard();
  // A picture on the clipboard is inserted as a picture file (InsertImage).
  void PasteFromClipboard();
  void Undo();
  void Redo();
  void Outdent();
  void Indent();
  void InsertHorizontalRule();
  // Links the selection (or inserts the address as linked text); an empty url
  // asks for the address first.
  void CreateLink(const QString& url);
  // A copy of fileName, or of the clipboard's picture when fromClipboard and
  // the clipboard holds one; with neither, the user picks a file.
  void InsertImage(const QString& fileName, bool fromClipboard);

  // -- Queries.
  QString GetFontName() const;  // empty for mixed fonts
  int GetFontSize() const;      // 0 for mixed sizes
  bool GetBold() const;
  bool GetItalic() const;
  bool GetUnderline() const;
  int GetAlignment() const;
  std::int32_t GetFontColor() const;  // 0 for mixed colours
  bool GetOrderedList() const;
  bool GetUnorderedList() const;
  bool CanCut() const;
  bool CanCopy() const;
  bool CanPaste() const;
  bool CanUndo() const;
  bool CanRedo() const;

  // The selection's or the caret's state changed (format, position, undo).
  std::function<void()> OnCommandStateChange;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void ToggleList(int style);
  void ChangeIndent(int delta);
  void InsertImageCopy(const QString& copy);
  // Saves image to the temporary copy (a Windows bitmap) and inserts it.
  void SaveImageCopy(const QImage& image, const QString& copy);
  QString NewTempImage();

  QString savedHeadStyles_;
  QStringList tempImages_;
};

}  // namespace vl
