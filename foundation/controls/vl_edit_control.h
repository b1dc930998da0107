// TVlEditControl: the single-line edit of the message subject.  Qt's edit
// holds Unicode text already; the control adds nothing of its own.
#pragma once

#include <QLineEdit>

namespace vl {

class TVlEditControl : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
};

}  // namespace vl
