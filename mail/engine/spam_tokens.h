// What the spam classifier reads of a message: the words of a text, and the
// text lines and hiding tricks of an HTML body.
//
// Contract:
// - SpamWords: every character of TAB ! " # $ % & ' ( ) * + , - . / 0-9 : ;
//   < = > ? @ [ \ ] ^ _ ` { | } ~ „ “ ” ˇ ° is deleted (not replaced); the
//   rest is trimmed, lower-cased (Unicode) and split at white space; every
//   piece longer than one character is a word, in text order.
// - ReadSpamHtml reads an HTML body from its first "<BODY" (any case) on:
//   text between tags, line breaks at <BR>, </DIV>, </P> and </TR>, entities
//   decoded; text in a font of the page's background colour (ColorPercent
//   close, colors_alike.h) or of a size from '0' to FontMinSize (or a style
//   font size below 5) is hidden.  Tricks counts an IFRAME, hidden small
//   text, hidden coloured text, and a remote image when no line was read.
#pragma once

#include <cstdint>

#include <QChar>
#include <QString>
#include <QStringList>

namespace vl {

QStringList SpamWords(const QString& Text);

// Flags of the HTML reader.
enum TSpamHtmlFlag : std::uint8_t {
  shfNoBody = 1,
  shfStyleWithoutBody = 2,
  shfIFrame = 4,
  shfTinyText = 8,
  shfHiddenColor = 16,
  shfRemoteImage = 32,
};

struct TSpamHtmlText {
  QStringList Lines;
  std::uint8_t Flags = 0;
  int Tricks = 0;
};

TSpamHtmlText ReadSpamHtml(const QString& Html, int ColorPercent, QChar FontMinSize);

}  // namespace vl
