// TVlSectionForm: the common base of the ten section views, so that the main
// window treats them alike.  A view is made through the creator registered
// for its section (RegisterSectionForm); the main window shows it maximised
// in its frame.  Activate is what the view's activation handler does: the
// main window calls it when the view becomes current.
#pragma once

#include <functional>

#include <QWidget>

#include "foundation/vl_types.h"

namespace vl {

class TVlMainForm;

class TVlSectionForm : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // Borrows the main window's shared controls (navigator, current section
  // action, tool bar) and refreshes the status panels it writes.
  virtual void Activate() {}
  // Answers false to keep the view open (a pending edit could not be kept).
  virtual bool CanLeave() { return true; }
};

using TSectionFormCreator = std::function<TVlSectionForm*(TVlMainForm& Main, TVelmoSection Section)>;

// The creator of the views of one section (replacing an earlier one), and the
// registered one (empty when none).
void RegisterSectionForm(TVelmoSection Section, TSectionFormCreator Creator);
const TSectionFormCreator& SectionFormCreator(TVelmoSection Section);

}  // namespace vl
