// An HTML message body taken apart for the composer's document: its head
// and the pieces of its body.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

struct THtmlBodyParts {
  bool HasHead = false;      // the body brings its own head part
  QString Head;              // that head part, META tags replaced by metaTags
  bool HeadHasBody = false;  // the head part ends with the body's BODY tag
  QStringList Pieces;        // the body's text, without BODY tags, "<HR>" between
};

// The body is prepared first: when it holds "<HTML" and, after it, "<BODY"
// and the text before "<HTML" holds no "<META", that leading text moves to
// just after the BODY tag; the first tag starting "<!DOCTYPE HTML" and every
// tag starting "<HTML" or "</HTML" are removed (tags any case).
//
// Head part: the text up to the end of the first tag starting "<BODY", else
// of the first tag starting "</HEAD"; none without either.  Its META tags
// are removed and metaTags put right after its HEAD tag (in a new HEAD
// element in front when it has none).
//
// Pieces: the rest is cut at every tag starting "<BODY" or "</BODY" (tags
// dropped); each "<BODY" tag adds a piece "<HR>" after the text before it.
// Empty pieces are left out.
THtmlBodyParts SplitHtmlBody(const QString& body, const QString& metaTags);

}  // namespace vl
