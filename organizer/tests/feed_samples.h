// Feeds of the feed reader's tests: RSS 2.0 in UTF-8, RSS 1.0 (RDF) in
// ISO-8859-2 and Atom 1.0 in Windows-1250, with namespaces, CDATA and
// entities, and the titles and links their items must show.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vl::test {

// Supplies three complete feeds, each with the titles and links the built page must contain.
// Titles and Links run in parallel: entry i of both belongs to the same item, and the lists must
// be equally long, since the test loop takes its bound from Titles and uses it to index Links.
// Tests also pick samples by position, so the order RSS, RDF, Atom has to stay.
struct TFeedSample {
  const char* FileName;
  QByteArray Document;
  // Escaped once for the page: AT&amp;amp;T in the document is AT&amp;T after XML parsing, AT&T as
  // text, and AT&amp;T again here.
  QStringList Titles;  // as the page shows them (escaped HTML)
  // An entry with several link elements lists the last one, so the Atom sample expects /x and not
  // /old.
  QStringList Links;   // as the page's hrefs hold them
};

// The letters outside ASCII in the second and third documents are written as bytes of the declared
// encoding, so Ś is \xA6 in one and \x8C in the other. A hex escape swallows every hex digit after
// it, which is why the literal is split between \xF3 and the d that follows.
inline QList<TFeedSample> FeedSamples() {
  return {
      {"rss2.xml",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
       "<channel>\n  <title>Wiadomości</title>\n  <link>https://news.example/</link>\n"
       "  <atom:link href=\"https://news.example/rss\" rel=\"self\" type=\"application/rss+xml\"/>\n"
       "  <item>\n    <title>Zażółć gęślą jaźń</title>\n    <link>https://news.example/1</link>\n"
       "    <description><![CDATA[<p>Opis <b>pierwszy</b></p>]]></description>\n"
       "    <dc:creator>Redakcja</dc:creator>\n  </item>\n"
       "  <item>\n    <title>AT&amp;amp;T &amp; &quot;Co&quot;</title>\n"
       "    <link>https://news.example/2?a=1&amp;b=2</link>\n"
       "    <description>Drugi &lt;i&gt;opis&lt;/i&gt; &amp;#8230;</description>\n  </item>\n"
       "</channel>\n</rss>\n",
       {QString::fromUtf8("Zażółć gęślą jaźń"), QStringLiteral("AT&amp;T &amp; &quot;Co&quot;")},
       {QStringLiteral("https://news.example/1"), QStringLiteral("https://news.example/2?a=1&amp;b=2")}},
      {"rdf.xml",
       "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>\n"
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">\n"
       "<channel rdf:about=\"https://rdf.example/\">\n  <title>RDF</title>\n  <link>https://rdf.example/</link>\n"
       "</channel>\n"
       "<item rdf:about=\"https://rdf.example/a\">\n  <title>\xA3\xF3" "d\xBC i Gda\xF1sk</title>\n"
       "  <link>https://rdf.example/a</link>\n  <description>\xA6wi\xEAto &amp; noc</description>\n</item>\n"
       "<item rdf:about=\"https://rdf.example/b\">\n  <title><![CDATA[Krak\xF3w <noc\xB1>]]></title>\n"
       "  <link>https://rdf.example/b</link>\n</item>\n"
       "</rdf:RDF>\n",
       {QString::fromUtf8("Łódź i Gdańsk"), QString::fromUtf8("Kraków &lt;nocą&gt;")},
       {QStringLiteral("https://rdf.example/a"), QStringLiteral("https://rdf.example/b")}},
      {"atom.xml",
       "<?xml version='1.0' encoding='windows-1250' standalone=\"yes\"?>\n"
       "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>Atom</title>\n"
       "  <link href=\"https://atom.example/\"/>\n"
       "  <entry>\n    <title>\x8Cwi\xEAtokrzyskie</title>\n"
       "    <link rel=\"alternate\" href=\"https://atom.example/old\"/>\n"
       "    <link rel=\"alternate\" href=\"https://atom.example/x\"/>\n"
       "    <summary>Kr\xF3tko &#8222;cytat&#8221;</summary>\n  </entry>\n"
       "  <entry>\n    <title type=\"html\">Drugi &amp;amp; ostatni</title>\n"
       "    <link href=\"https://atom.example/y\"/>\n  </entry>\n"
       "</feed>\n",
       {QString::fromUtf8("Świętokrzyskie"), QStringLiteral("Drugi &amp; ostatni")},
       {QStringLiteral("https://atom.example/x"), QStringLiteral("https://atom.example/y")}},
  };
}

}  // namespace vl::test
