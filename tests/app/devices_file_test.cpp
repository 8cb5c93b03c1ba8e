/*
 * Checks the shipped device file against the feed's item table. It walks the XML with a stack of
 * open element names and a stack of enclosing components. Each DataItem is recorded under its
 * name, together with the innermost component and its type, subType, category and units
 * attributes, and every id is checked as it appears. Afterwards it checks that the document parsed
 * whole, then the root, namespace and Header attributes. Finally it checks that each
 * kMtconnectItems entry is declared exactly once with matching attributes.
 */
#include "station/mtconnect_items.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorlan::test {
namespace {

const std::string kDevicesFile = std::string(QUORLAN_DATA_DIR) + "/mtconnect/Devices.xml";

struct DeclaredItem {
    std::string component, type, subType, category, units;
};

const char* categoryText(ItemCategory c)
{
    // Gives the category spelled as the file's category attribute spells it.
    return c == ItemCategory::Event ? "EVENT" : c == ItemCategory::Sample ? "SAMPLE" : "CONDITION";
}

// The device file the shop's agent reads: a whole, well-formed document that declares every item
// the feed sends once, with the type, category and units the feed means.
TEST(DevicesFile, DeclaresEveryItemTheFeedSendsOnceAsTheFeedMeansIt)
{
    QFile file(QString::fromStdString(kDevicesFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);

    std::multimap<std::string, DeclaredItem> byName;
    std::set<std::string> ids;
    std::vector<std::string> components; // the enclosing components, innermost last
    std::vector<std::string> elements;
    std::map<std::string, std::string> header;
    std::string root, rootNamespace;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const std::string name = xml.name().toString().toStdString();
            // The first start element seen is the root, and only its namespace is checked.
            if (root.empty()) {
                root = name;
                rootNamespace = xml.namespaceUri().toString().toStdString();
            }
            elements.push_back(name);
            const auto a = xml.attributes();
            auto attr = [&a](const char* n) { return a.value(n).toString().toStdString(); };
            // Ids must be unique across every element, not only across DataItems.
            if (!attr("id").empty()) {
                EXPECT_TRUE(ids.insert(attr("id")).second) << "id twice: " << attr("id");
            }
            if (name == "Header")
                for (const auto& h : a)
                    header[h.name().toString().toStdString()] = h.value().toString().toStdString();
            // Device, Controller and Path enter under their element name, while Linear and Rotary
            // enter under their name attribute. An item under the rotary axis named C thus gets
            // component "C".
            if (name == "Device" || name == "Controller" || name == "Path")
                components.push_back(name);
            else if (name == "Linear" || name == "Rotary")
                components.push_back(attr("name"));
            // A multimap, so a name declared twice is kept twice and shows up in the count check
            // below.
            if (name == "DataItem")
                byName.insert({attr("name"),
                               {components.empty() ? "" : components.back(), attr("type"), attr("subType"),
                                attr("category"), attr("units")}});
        } else if (xml.isEndElement()) {
            const std::string name = elements.back();
            elements.pop_back();
            // Only component elements pop the component stack, keeping it in step with the
            // nesting.
            if (name == "Device" || name == "Controller" || name == "Path" || name == "Linear" ||
                name == "Rotary")
                components.pop_back();
        }
    }
    // Checked after the loop: a malformed or unclosed document stops the reader with an error.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();

    EXPECT_EQ(root, "MTConnectDevices");
    EXPECT_EQ(rootNamespace, "urn:mtconnect.org:MTConnectDevices:2.3");
    for (const char* required : {"creationTime", "deviceModelChangeTime", "sender", "instanceId", "version",
                                 "bufferSize", "assetBufferSize", "assetCount"})
        EXPECT_TRUE(header.count(required)) << "Header lacks " << required;

    for (const DataItemSpec& item : kMtconnectItems) {
        const std::string key(item.key);
        // Exactly one declaration per item key; zero or two stop this test at that key.
        ASSERT_EQ(byName.count(key), 1u) << key;
        const DeclaredItem& d = byName.find(key)->second;
        EXPECT_EQ(d.component, item.component) << key;
        EXPECT_EQ(d.type, item.type) << key;
        EXPECT_EQ(d.subType, item.subType) << key;
        EXPECT_EQ(d.category, categoryText(item.category)) << key;
        EXPECT_EQ(d.units, item.units) << key;
    }
    // The spindle: a rotary axis in spindle mode.
    ASSERT_EQ(byName.count("Smode"), 1u);
    // The spindle's mode item belongs to the rotary axis named C.
    EXPECT_EQ(byName.find("Smode")->second.component, "C");
}

} // namespace
} // namespace quorlan::test
