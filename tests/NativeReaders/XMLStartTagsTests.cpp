/*
 * These tests check a scan over raw XML bytes that tells whether the start tags stay within a
 * limit on attributes and a separate one on namespace declarations. The helpers build runs of
 * either kind, and a table pairs each input with the expected answer. Malformed input gets an
 * answer too: markup that breaks off inside a value or comment counts nothing after that point.
 */
#include "NativeReaders/XMLStartTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

// Each attribute begins with a space, so the result can follow an element name directly. Names are
// numbered from a0 and stay distinct.
std::string attributes(int count, const std::string& value = "1")
{
    std::string tag;
    for (int i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "=\"" + value + "\"";
    return tag;
}

std::string declarations(int count)
{
    std::string tag;
    for (int i = 0; i < count; ++i)
        tag += " xmlns:p" + std::to_string(i) + "=\"urn:x\"";
    return tag;
}

struct Case {
    const char* name;
    std::string bytes;
    bool within;
};

TEST(XMLStartTags, CountsTheAttributesAndDeclarationsOfEachStartTag)
{
    // At most 4 attributes and 3 declarations per tag, counted apart: a default xmlns, two
    // prefixed declarations and four attributes make seven items and still pass. Counting restarts
    // with the next tag, so two tags of four attributes pass as well.
    const XMLStartTags::Limits limits{4, 3};
    const std::vector<Case> cases{
        {"four attributes", "<r><e" + attributes(4) + "/></r>", true},
        {"five attributes", "<r><e" + attributes(5) + "/></r>", false},
        {"five in the root", "<r" + attributes(5) + "><e/></r>", false},
        {"four in each of many tags", "<r>" + ("<e" + attributes(4) + ">x</e>") + ("<e" + attributes(4) + "/>") + "</r>",
         true},
        {"the fifth after a long value", "<e" + attributes(4, std::string(100'000, 'v')) + " z=\"1\"/>", false},
        {"three declarations beside four attributes", "<e xmlns=\"urn:d\"" + declarations(2) + attributes(4) + "/>",
         true},
        {"four declarations", "<e" + declarations(4) + "/>", false},
        // What only looks like an attribute is not counted.
        {"equals signs and brackets in values", "<e" + attributes(4, "a=b>c='d'=e") + "/>", true},
        {"single-quoted values", "<e a='x\"=' b='=' c='=' d='='/>", true},
        {"text", "<e>a=1 b=2 c=3 d=4 e=5</e>", true},
        {"a comment", "<e><!-- <f a=1 b=2 c=3 d=4 e=5> --></e>", true},
        {"a CDATA section", "<e><![CDATA[<f a=1 b=2 c=3 d=4 e=5>]]></e>", true},
        {"a processing instruction", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" a=\"1\" b=\"2\"?><e/>",
         true},
        {"an end tag", "</e a=1 b=2 c=3 d=4 e=5>", true},
        // Spacing around "=" and a missing quote do not hide an attribute.
        {"spaces around equals", "<e a = \"1\" b\t=\t'2' c\n=\n\"3\" d =\"4\" e= \"5\"/>", false},
        {"unquoted values", "<e a=1 b=2 c=3 d=4 e=5/>", false},
        {"a declaration spelled with spaces", "<e xmlns:a = \"u\" xmlns:b =\"u\" xmlns:c= \"u\" xmlns:d=\"u\"/>", false},
        {"an unterminated value", "<e a=\"1" + attributes(10), true},
        {"an unterminated comment", "<e><!--" + attributes(10), true},
    };
    // The name goes into the failure message because the loop carries on after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(XMLStartTags::within(c.bytes, limits), c.within) << c.name;
}

} // namespace
} // namespace vf
