// TVlForm: the base of the program's own dialog forms.
//
// The constructor builds the form from its description (the function that
// creates the form's controls, as a form's stored description does), then
// gives every TVlComboBox of the form a black border.  A combo box is the
// form's own when it lies in the form's widget tree and no other TVlForm
// stands between them; combo boxes added after construction, and those of a
// nested form, keep their own border colour.
#pragma once

#include <functional>

#include <QDialog>

namespace vl {

class TVlForm : public QDialog {
  Q_OBJECT

 public:
  using TDescription = std::function<void(TVlForm& Form)>;

  explicit TVlForm(QWidget* Parent = nullptr, const TDescription& Description = {});
};

}  // namespace vl
