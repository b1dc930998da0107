// The message body composer: golden documents and the rules behind them.
#include "mail/engine/msg_body.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"
#include "mail/engine/body_charset.h"
#include "mail/engine/html_text_conversion.h"
#include "mail/engine/quote_prefix.h"

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Lines in the charset from UTF-8 source text.
QList<QByteArray> Encoded(const QByteArray& charset, std::initializer_list<const char*> lines) {
  QList<QByteArray> result;
  for (const char* line : lines) result.append(EncodeBodyPlain(charset, QString::fromUtf8(line)));
  return result;
}

// Header values are single byte strings while bodies are lists of lines; a braced list picks the
// overload above and a plain literal picks this one.
QByteArray Encoded(const QByteArray& charset, const char* text) {
  return EncodeBodyPlain(charset, QString::fromUtf8(text));
}

// The output lines decoded and joined by LF.
QString Text(const QList<QByteArray>& lines, const QByteArray& charset) {
  // Decoding lets the same golden text serve several charsets. Joining also hides a line feed left
  // inside a line, which would look like two lines, so LinesNeverHoldLineBreaks checks that
  // separately.
  QStringList decoded;
  for (const QByteArray& line : lines) decoded.append(DecodeBodyText(charset, line));
  return decoded.join(u'\n');
}

QString Golden(const char* text) { return QString::fromUtf8(text); }

// A reply to a plain message with every decoration.
void FillPlainReply(TMsgBody& body, const QByteArray& charset) {
  // The fields below hold raw bytes, so they must be encoded in the charset stored here; otherwise
  // the composer would decode them into other letters.
  body.CharSet = charset;
  body.SetFrom(Encoded(charset, "Jan Kowalski <jan@x.pl>"));
  body.SetTo(Encoded(charset, "Anna Nowak <anna@y.pl>, b@z.pl"));
  body.CC = Encoded(charset, "\"Kowalski, Piotr\" <p@x.pl>");
  body.SetSubject(Encoded(charset, "Zażółć & <gęślą>"));
  // Dates count days from 1899-12-30 with the time as a fraction. 45000.5 is 2023-03-15 at 12:00
  // and appears in the header table; 45001.25 is 2023-03-16 at 06:00 and appears in the block
  // above the quoted text.
  body.Date = 45000.5;
  body.Size = 2048;
  body.QuotedDate = 45001.25;
  // The lines cover quote levels 0, 1 and 2, an empty line, both kinds of link and a tab. In the
  // golden document the levels differ in colour (#000000, #800000, #800080), quoted lines use font
  // size 1 instead of 2, and the tab turns into eight &nbsp; entities.
  body.Body =
      Encoded(charset, {"Cześć Anno,", "> cytat & \"x\"", ">> głębszy www.x.pl/a?b=1", "", "pisz na a@b.pl\tok"});
  // The signature is already HTML: it enters the document unescaped, while the plain text form
  // drops its tags and keeps "Jan".
  body.Signature = Encoded(charset, {"<B>Jan</B>"});
  body.Options =
      mboSignature | mboHeaderTable | mboReplyHeader | mboQuote | mboColorLevels | mboSmallQuotes | mboTrimLines;
}

// The golden document fixes the order of the parts: generated head, subject and header tables,
// signature, then a block quote holding the original headers and the body. In this charset blanks
// are written as &#160;, also inside the title and the links. Text is compared after decoding, so
// the raw bytes get their own check further down.
TEST(MsgBody, PlainReplyInWindows1250) {
  TMsgBody body;
  FillPlainReply(body, "windows-1250");
  EXPECT_EQ(Text(body.HTMLText(), body.CharSet),
            Golden(R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">
<HTML>
<HEAD>
<TITLE>Zażółć&#160;&amp;&#160;&lt;gęślą&gt;</TITLE>
<META http-equiv=Content-Type content="text/html; charset=windows-1250">
<META http-equiv=X-UA-Compatible content="IE=edge"/>
<STYLE>
</STYLE>
</HEAD>
<BODY>
<TABLE cols=1 width=100%>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 18px; color: black">Zażółć&#160;&amp;&#160;&lt;gęślą&gt;</TD></TR>
</TABLE>
<TABLE cols=3 width=100%>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 14px; color: black">Od:</TD><TD align=left valign=top colspan=2 style="font-family: Tahoma, Arial; font-size: 14px; color: black"><A href="mailto:jan@x.pl">Jan&#160;Kowalski</A>
</TD></TR>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 14px; color: black">Do:</TD><TD align=left valign=top colspan=2 style="font-family: Tahoma, Arial; font-size: 14px; color: black"><A href="mailto:anna@y.pl">Anna&#160;Nowak</A>
 <A href="mailto:b@z.pl">b@z.pl</A>
</TD></TR>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 14px; color: black">DW:</TD><TD align=left valign=top colspan=2 style="font-family: Tahoma, Arial; font-size: 14px; color: black"><A href="mailto:p@x.pl">Kowalski,&#160;Piotr</A>
</TD></TR>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 14px; color: black">Data:</TD><TD align=left valign=top style="font-family: Tahoma, Arial; font-size: 14px; color: black">2023-03-15&#160;12:00:00</TD><TD align=right valign=top style="font-family: Tahoma, Arial; font-size: 11px; color: black">2&#160;KB</TD></TR>
</TABLE>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<B>Jan</B>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<BLOCKQUOTE dir=ltr style="PADDING-RIGHT: 0px; PADDING-LEFT: 5px; MARGIN-LEFT: 5px; BORDER-LEFT: #000000 2px solid; MARGIN-RIGHT: 0px">
<DIV><FONT face="Arial CE" size=2>Tekst oryginalnej wiadomości:<BR><B>Od:</B> <A href="mailto:jan@x.pl">Jan&#160;Kowalski</A>
<BR><B>Do:</B> <A href="mailto:anna@y.pl">Anna&#160;Nowak</A>
 <A href="mailto:b@z.pl">b@z.pl</A>
<BR><B>DW:</B> <A href="mailto:p@x.pl">Kowalski,&#160;Piotr</A>
<BR><B>Temat:</B> Zażółć&#160;&amp;&#160;&lt;gęślą&gt;<BR><B>Data:</B> 2023-03-16&#160;06:00:00<BR></FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="#000000">Cześć&#160;Anno,</FONT></DIV>
<DIV><FONT face="Arial CE" size=1 color="#800000">&gt;&#160;cytat&#160;&amp;&#160;&quot;x&quot;</FONT></DIV>
<DIV><FONT face="Arial CE" size=1 color="#800080">&gt;&gt;&#160;głębszy&#160;<a href="http://www.x.pl/a?b=1">www.x.pl/a?b=1</a></FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="#000000">pisz&#160;na&#160;<a href="mailto:a@b.pl">a@b.pl</a>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;ok</FONT></DIV>
</BLOCKQUOTE>
</BODY>
</HTML>)html"));
  // Index 3 is the TITLE line, after the doctype, HTML and HEAD. The byte BF is ż in windows-1250,
  // which shows that the letter was really encoded and not turned into an entity.
  EXPECT_TRUE(body.Lines()[3].contains("\xBF")) << "ż written in windows-1250";
  // The test never assigns this prefix: it is made of the sender's initials, J and K, and the
  // quote sign.
  EXPECT_EQ(body.QuotePrefix, u"JK>");
  // A line that is already quoted gets one more sign instead of the name, so "> cytat" becomes ">>
  // cytat". The empty line stays empty and the tab stays a tab.
  EXPECT_EQ(Text(body.PlainText(), body.CharSet), Golden(R"html(
Jan

Tekst oryginalnej wiadomości:
Od: Jan Kowalski <jan@x.pl>
Do: Anna Nowak <anna@y.pl>, b@z.pl
DW: "Kowalski, Piotr" <p@x.pl>
Temat: Zażółć & <gęślą>
Data: 2023-03-16 06:00:00

JK> Cześć Anno,
>> cytat & "x"
>>> głębszy www.x.pl/a?b=1

JK> pisz na a@b.pl	ok)html"));
}

// In UTF-8 only & < > and " are entities: the document is the windows-1250
// one without the other entities (here, the blanks) and with its charset.
TEST(MsgBody, PlainReplyInUtf8) {
  TMsgBody windows1250;
  FillPlainReply(windows1250, "windows-1250");
  // The expected text is derived from the windows-1250 output, so a change of layout has to be
  // made in one golden document only. The &nbsp; entities for tabs and empty lines are not touched
  // by the replacements, because both charsets use them.
  const QString expected = Text(windows1250.HTMLText(), windows1250.CharSet)
                               .replace(QStringLiteral("&#160;"), QStringLiteral(" "))
                               .replace(QStringLiteral("charset=windows-1250"), QStringLiteral("charset=utf-8"));
  TMsgBody body;
  FillPlainReply(body, "utf-8");
  EXPECT_EQ(Text(body.HTMLText(), body.CharSet), expected);
  EXPECT_TRUE(body.Lines()[3].contains("\xC5\xBC")) << "ż written in UTF-8";
  // The bytes of the two plain texts differ, but they must decode to the same letters.
  EXPECT_EQ(Text(body.PlainText(), body.CharSet), Text(windows1250.PlainText(), windows1250.CharSet));
}

// A received document is rebuilt around one skeleton. Its own doctype, html tag and META tags are
// dropped, while its title and the attributes of the first body tag are kept. Text found before
// the body moves inside it, and a second body follows after an <HR>. The charset is not set here,
// and the golden text shows windows-1250 as the default.
TEST(MsgBody, HtmlBodyWithLeadingTextMetasTwoBodiesAndAFrame) {
  TMsgBody body;
  body.SetSubject("Temat");
  body.Format = kBodyHTML;
  // The unusual pieces each have a purpose: text before the doctype, two META tags, a frame with
  // content, a &nbsp; right after </FONT> (it ends up inside the font), a stray </DIV>, a second
  // body and text after the closing html tag.
  body.Body = Encoded(body.CharSet,
                      {"Tekst przed<!DOCTYPE HTML PUBLIC \"x\">", "<html lang=pl>",
                       "<head><meta charset=x><title>T</title>", "<META http-equiv=refresh content=1></head>",
                       "<body bgcolor=white>", "<p>pierwsza &amp; część</p><iframe src=\"http://x.pl\">ramka</iframe>",
                       "<font>a</FONT>&nbsp;</DIV>", "</body>", "<BODY>druga</body></html>", "na końcu"});
  body.Options = mboStripIFrames | mboTrimLines;
  EXPECT_EQ(Text(body.HTMLText(), body.CharSet),
            Golden(R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">
<HTML>
<head>
<META http-equiv=Content-Type content="text/html; charset=windows-1250">
<META http-equiv=X-UA-Compatible content="IE=edge"/>
<title>T</title>
</head>
<body bgcolor=white>
Tekst przed

<p>pierwsza &amp; część</p>
<font>a&nbsp;</FONT></DIV>

<HR>
druga
na końcu
</BODY>
</HTML>)html"));
  // The plain text still contains "ramka", although the HTML above lost the whole frame: stripping
  // frames does not reach this output. It starts at the first body, so "Tekst przed" is absent.
  EXPECT_EQ(Text(body.PlainText(), body.CharSet), Golden(R"html(pierwsza & część
ramka a 
druga na końcu)html"));
}

// With neither a head nor a body tag in the input, the whole generated head is written, and the
// missing subject is replaced by a placeholder title.
TEST(MsgBody, HtmlBodyWithoutHeadGetsTheGeneratedHead) {
  TMsgBody body;
  body.Format = kBodyHTMLWithPlain;
  body.Body = Encoded(body.CharSet, {"<p>bez nagłówka</p>"});
  EXPECT_EQ(Text(body.HTMLText(), body.CharSet),
            Golden(R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">
<HTML>
<HEAD>
<TITLE>(Bez&#160;tematu)</TITLE>
<META http-equiv=Content-Type content="text/html; charset=windows-1250">
<META http-equiv=X-UA-Compatible content="IE=edge"/>
<STYLE></STYLE>
</HEAD>
<BODY>
<p>bez nagłówka</p>
</BODY>
</HTML>)html"));
}

TEST(MsgBody, InlinePartsInHeadAndBody) {
  TMsgBody body;
  body.Format = kBodyHTML;
  // The blank and the Polish letters in the folder name must be percent-encoded as UTF-8 in the
  // file URLs: ę becomes %C4%99 and the blank becomes %20.
  body.ImagesFolder = QStringLiteral("/tmp/czę ści");
  body.AddContentFile(QStringLiteral("logo 1.png"), QStringLiteral("part1.abc@x"));
  // This file name would lead out of the images folder, so the part is not used and the reference
  // to it stays exactly as received.
  body.AddContentFile(QStringLiteral("../x"), QStringLiteral("evil@x"));
  body.AddContentFile(QStringLiteral("b.gif"), QStringLiteral("part2"));
  // A part may be referred to by cid: with or without quotes, in another letter case, by its bare
  // id, or by a Windows path ending in its file name. A tag that matches is written anew: blanks
  // between attributes shrink to one, a line break inside the tag disappears, and so does the
  // closing slash, but "a  b" within quotes keeps both blanks. A tag without a match, such as
  // cid:part10, is left alone.
  body.Body = Encoded(
      body.CharSet,
      {"<html><head><style>body { background: url(cid:part1.abc@x) } p { background: url(\"cid:PART2\") }</style>"
       "</head>",
       "<body background=\"cid:part2\"><IMG  SRC=\"cid:part1.abc@x\"   alt=\"a  b\"><img src=cid:evil@x>"
       "<img src=\"C:\\Temp\\b.gif\">",
       "<img\r\nsrc=\"part2\"/> a < b <img src=cid:part10></body></html>"});
  EXPECT_EQ(Text(body.HTMLText(), body.CharSet),
            Golden(R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">
<HTML>
<head>
<META http-equiv=Content-Type content="text/html; charset=windows-1250">
<META http-equiv=X-UA-Compatible content="IE=edge"/>
<style>body { background: url("file:///tmp/cz%C4%99%20%C5%9Bci/logo%201.png") } p { background: url("file:///tmp/cz%C4%99%20%C5%9Bci/b.gif") }</style></head>
<body background="file:///tmp/cz%C4%99%20%C5%9Bci/b.gif">
<IMG SRC="file:///tmp/cz%C4%99%20%C5%9Bci/logo%201.png" alt="a  b"><img src=cid:evil@x><img src="file:///tmp/cz%C4%99%20%C5%9Bci/b.gif">
<img src="file:///tmp/cz%C4%99%20%C5%9Bci/b.gif"> a < b <img src=cid:part10>
</BODY>
</HTML>)html"));
}

TEST(MsgBody, HostileHeadersLinesAndNamesStayText) {
  TMsgBody body;
  body.CharSet = "utf-8";
  // Unescaped, this subject would close the title element and add an image to the page, so it must
  // come out as text both in the title and in the header table.
  body.SetSubject("</TITLE><IMG src=x>");
  // This sender does not parse as an address, so no mailto link is made and the entire value is
  // written as escaped text.
  body.SetFrom("\"<b>\" <a\"b@c.d>");
  // One good and one bad recipient: the first becomes a link with its name escaped, the second
  // stays plain text next to it.
  body.SetTo("\"Evil <i>\" <e@x.pl>, x@><script>.pl");
  body.Body = Encoded(body.CharSet, {"<script>alert(1)</script>", "see http://a.b/?q=\"><script>"});
  // The same file name needs two encodings: entities in the caption, and percent codes in the
  // image URL, where <b>".png becomes %3Cb%3E%22.png.
  body.Images = QStringList{QStringLiteral("/tmp/<b>\".png")};
  body.QuotedDate = 45001.25;
  body.Options = mboHeaderTable | mboReplyHeader | mboQuote | mboTrimLines;
  EXPECT_EQ(Text(body.HTMLText(), body.CharSet),
            Golden(R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">
<HTML>
<HEAD>
<TITLE>&lt;/TITLE&gt;&lt;IMG src=x&gt;</TITLE>
<META http-equiv=Content-Type content="text/html; charset=utf-8">
<META http-equiv=X-UA-Compatible content="IE=edge"/>
<STYLE>
</STYLE>
</HEAD>
<BODY>
<TABLE cols=1 width=100%>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 18px; color: black">&lt;/TITLE&gt;&lt;IMG src=x&gt;</TD></TR>
</TABLE>
<TABLE cols=3 width=100%>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 14px; color: black">Od:</TD><TD align=left valign=top colspan=2 style="font-family: Tahoma, Arial; font-size: 14px; color: black">&quot;&lt;b&gt;&quot; &lt;a&quot;b@c.d&gt;
</TD></TR>
<TR><TD align=left valign=top width=50 style="font-family: Tahoma, Arial; font-size: 14px; color: black">Do:</TD><TD align=left valign=top colspan=2 style="font-family: Tahoma, Arial; font-size: 14px; color: black"><A href="mailto:e@x.pl">Evil &lt;i&gt;</A>
 x@&gt;&lt;script&gt;.pl
</TD></TR>
</TABLE>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<BLOCKQUOTE dir=ltr style="PADDING-RIGHT: 0px; PADDING-LEFT: 5px; MARGIN-LEFT: 5px; BORDER-LEFT: #000000 2px solid; MARGIN-RIGHT: 0px">
<DIV><FONT face="Arial CE" size=2>Tekst oryginalnej wiadomości:<BR><B>Od:</B> &quot;&lt;b&gt;&quot; &lt;a&quot;b@c.d&gt;
<BR><B>Do:</B> <A href="mailto:e@x.pl">Evil &lt;i&gt;</A>
 x@&gt;&lt;script&gt;.pl
<BR><B>Temat:</B> &lt;/TITLE&gt;&lt;IMG src=x&gt;<BR><B>Data:</B> 2023-03-16 06:00:00<BR></FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="#000000">&lt;script&gt;alert(1)&lt;/script&gt;</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="#000000">see <a href="http://a.b/?q=&quot;&gt;&lt;script&gt;">a.b/?q=&quot;&gt;&lt;script&gt;</a></FONT></DIV>
</BLOCKQUOTE>
<BR>
<HR>
<DIV><FONT face="Arial CE" size=2 color="#000000">&lt;b&gt;&quot;.png</FONT></DIV>
<DIV><FONT face="Arial CE" size=2 color="">&nbsp;</FONT></DIV>
<IMG src="file:///tmp/%3Cb%3E%22.png" align=center style="border=0;width:100%;"/>
</BODY>
</HTML>)html"));

  // Neither "../x" nor ".." may be joined to the images folder, so both references survive
  // unchanged. As the input has a body tag but no head, the generated head holds only the two META
  // lines and no title, unlike the one for a bare fragment.
  TMsgBody html;
  html.Format = kBodyHTML;
  html.ImagesFolder = QStringLiteral("/tmp");
  html.AddContentFile(QStringLiteral("../x"), QStringLiteral("a"));
  html.AddContentFile(QStringLiteral(".."), QStringLiteral("b"));
  html.Body = Encoded(html.CharSet, {"<body><img src=\"cid:a\"><img src=cid:b></body>"});
  EXPECT_EQ(Text(html.HTMLText(), html.CharSet),
            Golden(R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">
<HTML>
<HEAD>
<META http-equiv=Content-Type content="text/html; charset=windows-1250">
<META http-equiv=X-UA-Compatible content="IE=edge"/>
</HEAD><body>
<img src="cid:a"><img src=cid:b>
</BODY>
</HTML>)html"));
}

TEST(MsgBody, QuotePrefixStyles) {
  const QString from = QStringLiteral("Jan Kowalski <jan@x.pl>");
  // The index is the style: bare sign, both initials, first initial, last initial, full name,
  // first name, last name. Style 7 gives the bare sign again. The loop bound has to follow the
  // length of this array.
  const char* prefixes[] = {">", "JK>", "J>", "K>", "Jan Kowalski>", "Jan>", "Kowalski>", ">"};
  for (int style = 0; style < 8; ++style) {
    EXPECT_EQ(MakeQuotePrefix(from, style, u'>'), QString::fromUtf8(prefixes[style])) << style;
  }
  EXPECT_EQ(MakeQuotePrefix(from, 2, u'|'), u"J>");
  EXPECT_EQ(MakeQuotePrefix(from, 1, u'|'), u"JK|");
  // Without a display name the address itself is split at the dots and the @, and the initials
  // keep their case: j, k, x, p.
  EXPECT_EQ(MakeQuotePrefix(QStringLiteral("jan.kowalski@x.pl"), 1, u'>'), u"jkxp>");
  // The name is decoded before the prefix is made; C5 81 is Ł in UTF-8.
  EXPECT_EQ(MakeQuotePrefix(QStringLiteral("=?utf-8?q?=C5=81ukasz?= <l@x.pl>"), 4, u'>'), u"Łukasz>");
  EXPECT_EQ(MakeQuotePrefix(QString(), 1, u'|'), u">");
}

// An unquoted line gets the prefix and a blank. A line that already starts with a quote sign, bare
// or after initials, has that sign doubled, so the first author stays visible: "JK> cytat" becomes
// "JK>> cytat". A sign later in the text, as in "a <b> c", does not count as quoting, and an empty
// line gets no prefix.
TEST(MsgBody, QuotingPlainLines) {
  const struct {
    const char* line;
    const char* quoted;
  } cases[] = {
      {"tekst", "JK> tekst"},     {"> cytat", ">> cytat"},  {"JK> cytat", "JK>> cytat"},
      {"a <b> c", "JK> a <b> c"}, {"Od:> x", "JK> Od:> x"}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotePlainLine(QString::fromUtf8(c.line), u'>', QStringLiteral("JK>")), QString::fromUtf8(c.quoted))
        << c.line;
  }
  EXPECT_EQ(QuotePlainLine(QStringLiteral("a <b | c"), u'|', QStringLiteral("JK|")), u"a <b || c");
}

TEST(MsgBody, GeneratedLines) {
  TMsgBody body;
  body.Options = 0;
  // The quote in the font name would end the face attribute early, so it has to appear there as
  // &quot;.
  body.FontName = QStringLiteral("Tahoma\"");
  // The last line looks like QString::arg placeholders and would be changed if the text went
  // through a later arg() call. The first line shows that an address after a web link stays plain
  // text, while the second shows an address alone becoming a link.
  body.Body = Encoded(body.CharSet, {"www.x.pl/a oraz a@b.pl", "a@b.pl", "", "\t<b>", "%1%2%3%4"});
  const QStringList lines = Text(body.HTMLText(), body.CharSet).split(u'\n');
  // Ten lines of head up to <BODY>, five body lines and two closing tags make 17. The body
  // therefore occupies indexes 10 to 14, and the ASSERT guards the indexing below.
  ASSERT_EQ(lines.size(), 17);
  EXPECT_EQ(lines[14], u"<DIV><FONT face=\"Tahoma&quot;\" size=2 color=\"#000000\">%1%2%3%4</FONT></DIV>");
  EXPECT_EQ(
      lines.mid(10, 4),
      (QStringList{
          u"<DIV><FONT face=\"Tahoma&quot;\" size=2 color=\"#000000\"><a href=\"http://www.x.pl/a\">www.x.pl/a</a>"
          u"&#160;oraz&#160;a@b.pl</FONT></DIV>"_s,
          u"<DIV><FONT face=\"Tahoma&quot;\" size=2 color=\"#000000\"><a href=\"mailto:a@b.pl\">a@b.pl</a></FONT></DIV>"_s,
          u"<DIV><FONT face=\"Tahoma&quot;\" size=2 color=\"\">&nbsp;</FONT></DIV>"_s,
          u"<DIV><FONT face=\"Tahoma&quot;\" size=2 color=\"#000000\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
          u"&lt;b&gt;</FONT></DIV>"_s}));
}

TEST(MsgBody, CharsetsEntitiesAndPlaceholders) {
  TMsgBody iso;
  iso.CharSet = "iso-8859-2";
  iso.Body = {QByteArray("\xB1 \xB6")};  // "ą ś" in ISO-8859-2
  const QByteArray html = iso.HTMLText().join('\n');
  // The byte B1 is ą in ISO-8859-2 but the plus-minus sign in Latin-1, so a &plusmn; entity would
  // mean that the bytes were read in the wrong charset.
  EXPECT_TRUE(html.contains("color=\"#000000\">\xB1&#160;\xB6</FONT>")) << html.toStdString();
  EXPECT_FALSE(html.contains("&plusmn;"));

  TMsgBody entities;
  entities.Format = kBodyHTML;
  entities.Body = Encoded(entities.CharSet, {"<body>&#322;&#321; &#12354; &lt;&#0;</body>"});
  // 322 and 321 are ł and Ł, bytes B3 and A3 in windows-1250. 12354 has no place in that charset
  // and becomes a question mark, and &#0; is not decoded but stays as text.
  EXPECT_EQ(entities.PlainText(), (QList<QByteArray>{"\xB3\xA3 ? <&#0;"}));
  entities.Images = QStringList{QStringLiteral("/tmp/日本.png")};
  // HTML can express letters outside the charset, so here they become numeric entities where the
  // plain text had to use a question mark.
  EXPECT_TRUE(entities.HTMLText().join().contains("&#26085;&#26412;.png"));

  TMsgBody unknown;
  unknown.CharSet = "x-unknown";
  unknown.Body = {QByteArray("\xB9")};  // "ą" in windows-1250
  // An unknown charset name must not lose data: the byte goes out as it came in.
  EXPECT_EQ(unknown.PlainText(), (QList<QByteArray>{"\xB9"}));

  for (const QByteArray& charset : {QByteArray("windows-1250"), QByteArray("utf-8")}) {
    TMsgBody empty;
    empty.CharSet = charset;
    empty.SetFrom(QByteArray());
    empty.SetTo(QByteArray());
    empty.SetSubject(QByteArray());
    // One and a half days after 1899-12-30 is 1899-12-31 at 12:00. The date is still printed,
    // while the three empty header fields get placeholders.
    empty.QuotedDate = 1.5;
    empty.Options = mboReplyHeader;
    EXPECT_EQ(Text(empty.PlainText(), charset),
              u"\nTekst oryginalnej wiadomości:\nOd: (Nadawca nieokreślony)\nDo: (Odbiorca nieokreślony)\n"
              u"Temat: (Bez tematu)\nData: 1899-12-31 12:00:00\n"_s)
        << charset.toStdString();
  }
}

// Two routes to plain text must agree: the composer, which returns lines, and HTMLToPlainText,
// which joins them with CR LF. Line breaks in the source count as blanks, and only tags such as
// div, p and br start a new line. Text in the head is dropped, and a lone "<" is kept as text.
TEST(MsgBody, PlainTextOfHtmlKeepsTextAndWordBreaks) {
  const struct {
    const char* html;
    const char* plain;
  } cases[] = {
      {"Zwykły tekst\r\nw dwóch liniach", "Zwykły tekst w dwóch liniach"},
      {"<BODY>\r\n<DIV>Ala\r\nma</DIV>\r\n<div>kota<BR/>i psa</div>\r\nkoniec", "Ala ma\nkota\ni psa\nkoniec"},
      {"<p>jeden</p><p>dwa</P>", "jeden\ndwa\n"},
      {"a &lt; b\n<b>c</b> d < e", "a < b c d < e"},
      {"<head><title>x</title></head><body>tu</body>", "tu"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TMsgBody body;
    body.Format = kBodyHTML;
    body.CharSet = "utf-8";
    body.Body = {QByteArray(c.html)};
    EXPECT_EQ(Text(body.PlainText(), body.CharSet), QString::fromUtf8(c.plain)) << c.html;
    // HTMLToPlainText rewrites its argument in place, so it gets a fresh copy of the source.
    QString converted = QString::fromUtf8(c.html);
    HTMLToPlainText(converted);
    EXPECT_EQ(converted, QString::fromUtf8(c.plain).replace(u'\n', QStringLiteral("\r\n"))) << c.html;
  }
}

TEST(MsgBody, LinesNeverHoldLineBreaks) {
  TMsgBody body;
  // CR LF together is one break, and a lone CR or a lone LF is one each, so the two entries give
  // five lines: a, b and c, d, e.
  body.Body = {QByteArray("a\r\nb"), QByteArray("c\rd\ne")};
  body.Signature = {QByteArray("<b>x</b>\r\n<i>y</i>")};
  body.Options = mboSignature;
  // The signature is HTML, so its line break turns into a blank, "x y", and an empty line
  // separates it from the body.
  EXPECT_EQ(body.PlainText(), (QList<QByteArray>{"a", "b", "c", "d", "e", "", "x y"}));
  for (const QByteArray& line : body.HTMLText())
    EXPECT_FALSE(line.contains('\r') || line.contains('\n')) << line.data();
}

TEST(MsgBody, PlainTextToHtmlComposesGeneratedLines) {
  const QString html = PlainTextToHTML(QStringLiteral("a < b\r\nzażółć"));
  // This wrapper composes in UTF-8 and joins with CR LF, so letters and blanks appear as
  // themselves and only the "<" is an entity.
  EXPECT_TRUE(html.contains(u"charset=utf-8\">"_s));
  EXPECT_TRUE(
      html.contains(u"color=\"#000000\">a &lt; b</FONT></DIV>\r\n<DIV><FONT face=\"Arial CE\" size=2 "
                    u"color=\"#000000\">zażółć</FONT>"_s))
      << html.toStdString();
}

}  // namespace
}  // namespace vl
