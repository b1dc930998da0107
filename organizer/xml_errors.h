// The exceptions and messages of the XML library.
//
// EXmlError is the library's general error (a document that ends inside a
// tag opening or a CDATA section, and every refusal of the DOM); EXmlReader,
// derived from it, every other malformed construct the reader meets.  The
// messages are the library's own (Russian) texts, held as UTF-8.
#pragma once

#include <stdexcept>

namespace vl {

class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EXmlReader : public EXmlError {
 public:
  using EXmlError::EXmlError;
};

namespace xml_messages {

inline constexpr const char* kUnexpectedEnd = "Ошибка в XML-документе: неожидаемое завершение текста";
inline constexpr const char* kUnknownSpecial = "Ошибка в XML-документе: неизвестная специальная инструкция";
inline constexpr const char* kStartTagNotClosed = "Ошибка в XML-документе: ожидается \">\" для открывающего тэга элемента";
inline constexpr const char* kStartTagWithoutName = "Ошибка в XML-документе: не задано имя открывающего тэга элемента";
inline constexpr const char* kEmptyElementNotClosed = "Ошибка в XML-документе: ожидается \"/>\"";
inline constexpr const char* kAttributeWithoutEquals = "Ошибка в XML-документе: ожидается \"=\" для атрибута элемента";
inline constexpr const char* kAttributeWithoutName = "Ошибка в XML-документе: не задано имя атрибута элемента";
inline constexpr const char* kAttributeWithoutValue = "Ошибка в XML-документе: не задано значение атрибута элемента";
inline constexpr const char* kAttributeExpected = "Ошибка в XML-документе: ожидается атрибут элемента";
inline constexpr const char* kInstructionWithoutName = "Ошибка в XML-документе: не задано имя в обрабатывающей инструкции";
inline constexpr const char* kInstructionNotClosed = "Ошибка в XML-документе: ожидается \"?>\"";
inline constexpr const char* kDocTypeWithoutName = "Ошибка в XML-документе: не задано имя в типе документа";
inline constexpr const char* kDocTypeNotClosed = "Ошибка в XML-документе: ожидается \">\" для типа документа";
inline constexpr const char* kCommentNotClosed = "Ошибка в XML-документе: ожидается \"-->\"";
inline constexpr const char* kCDataNotClosed = "Ошибка в XML-документе: ожидается \"]]>\"";
inline constexpr const char* kNestedTooDeep = "Ошибка в XML-документе: слишком глубокая вложенность элементов";

inline constexpr const char* kValueReadOnly = "XML: Нельзя изменять значение узла \"";
inline constexpr const char* kTextReadOnly = "XML: Нельзя изменять текст узла \"";
inline constexpr const char* kNoChildrenAllowed = "\" не может содержать подузлы";
inline constexpr const char* kChildRefused = "\" не может содержать подузел \"";
inline constexpr const char* kNodePrefix = "XML: узел \"";
inline constexpr const char* kNodeInTwoLists = "XML: Нельзя добавлять узел в два списка";
inline constexpr const char* kChildNotFound = "XML: Не найден подузел для удаления";

}  // namespace xml_messages
}  // namespace vl
