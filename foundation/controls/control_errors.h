// How the controls tell the user about an error they caught: slots and event
// handlers never let an exception reach the event loop, they show it here.
#pragma once

#include <exception>

#include <QString>

class QWidget;

namespace vl {

// The message of an exception as the user reads it: an EVelmoError's own
// text, any other's message read as Windows-1250 (the dataset layer's texts).
QString ErrorText(const std::exception& Error);
// A warning box over Parent with the program's name as its title.
void ReportError(QWidget* Parent, const QString& Text);

}  // namespace vl
