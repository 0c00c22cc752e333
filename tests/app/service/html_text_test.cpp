/*
 * Runs a table of HTML snippets through htmlTextContent and compares the text that remains. Tags,
 * comments and declarations vanish, character references are decoded, and the contents of script
 * and style elements stay in the output as raw text. One input with an embedded NUL stands outside
 * the table.
 */
#include "app/service/html_text.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

TEST(HtmlTextContent, GivesTheTextNodesAsTheParserMakesThem) {
    struct Case {
        const char* html;
        const char* want;
    };
    // The longest known reference name wins: "&notit;" matches only "not" and leaves "it;" behind,
    // while "&notin;" is one symbol. Numbers from 128 to 159 go through the Windows-1252 mapping,
    // so 128 gives the euro sign, and 0x81, which has no mapping, stays as it is.
    const Case cases[] = {
        // markup
        {"a<b>b</b>c<br/>d", "abcd"},
        {"<p class=x id='y'>t</p >", "t"},
        {"<a title=\"x>y\" href='q>r'>t</a>", "t"},
        {"<a b=c>d>e", "d>e"},
        {"<a b= >c", "c"},
        {"<link rel=stylesheet href=\"file:///etc/passwd\">x<img src=file:///etc/hosts>", "x"},
        {"a<span class=", "a"},
        {"a<b title=\"x", "a"},
        {"a</b", "a"},
        // what is not a tag
        {"a < b", "a < b"},
        {"a<3", "a<3"},
        {"a<", "a<"},
        {"a</", "a</"},
        {"a</>b", "ab"},
        {"a</ b>c", "ac"},
        // comments and declarations
        {"x<!-- c -->y", "xy"},
        {"x<!-->y", "xy"},
        {"x<!--->y", "xy"},
        {"x<!-- a --!>y", "xy"},
        {"x<!-- a -- b -->y", "xy"},
        {"x<!-- unclosed <b>y", "x"},
        {"<!DOCTYPE html>z", "z"},
        {"<?xml version=\"1.0\"?>z", "z"},
        {"<![CDATA[x]]>y", "y"},
        // character references
        {"&amp;&lt;&gt;&quot;&#39;&#x2F;&#X2b;&#43;", "&<>\"'/++"},
        {"&plus;&sol;&equals;", "+/="},
        {"&amp", "&"},
        {"&ampx", "&x"},
        {"&notit;", "\u00ACit;"},
        {"&notin;", "\u2209"},
        {"&foo;", "&foo;"},
        {"& x", "& x"},
        {"&#;&#x;&#xg", "&#;&#x;&#xg"},
        {"&#65&#x42;C", "ABC"},
        {"&#0;&#x110000;&#xD800;&#99999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"&#128;&#x9F;&#x81;", "\u20AC\u0178\u0081"},
        {"&Afr;", "\U0001D504"},
        {"&bne;&fjlig;", "=\u20E5fj"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        // raw text and escapable raw text
        {"<script>if (a<b) x='&amp;'</script>z", "if (a<b) x='&amp;'z"},
        {"<style>p{}</STYLE >q", "p{}q"},
        {"<script>a</scripty>b</script>c", "a</scripty>bc"},
        {"<script>unclosed <b>", "unclosed <b>"},
        {"<title>a&amp;<b>c</b></title>d", "a&<b>c</b>d"},
        {"<textarea>&lt;x</textarea>", "<x"},
        {"<plaintext>a</plaintext><b>", "a</plaintext><b>"},
        // line ends
        {"a\r\nb\rc\n", "a\nb\nc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(htmlTextContent(QString::fromUtf8(c.html)), QString::fromUtf8(c.want));
    }
    // Needs an explicit length of 3, because a const char* in the table would end at the NUL. The
    // NUL is dropped and both letters stay.
    EXPECT_EQ(htmlTextContent(QStringView(u"a\0b", 3)), QStringLiteral("ab"));
}

}  // namespace
}  // namespace kestro::service
