// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/AtomicFile.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sys
{

// An element of a loaded document. A lookup that finds nothing hands back an element that is not
// there: its text is empty and its children are all absent too, so callers need no checks.
class XmlNode
{
public:
    XmlNode() = default;
    explicit XmlNode(void* node) : node_(node) {}

    bool Exists() const { return node_ != nullptr; }

    // First direct child whose qualified or local name is `name`; when this element is in a
    // namespace, only children of the same namespace (compared without case) count.
    XmlNode ChildNode(std::string_view name) const;
    // Every such child, in document order.
    std::vector<XmlNode> ChildNodes(std::string_view name) const;

    // The single text or CDATA child with references resolved, "" for no content; anything else
    // throws "Element does not contain a single text node".
    std::string Text() const;

private:
    void* node_ = nullptr;
};

// A parsed document, read-only. Parsing never touches the network, never loads or honours a DTD
// (a document carrying one is refused) and drops text that is only white space.
class TXMLDocument
{
public:
    TXMLDocument();
    ~TXMLDocument();
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    // Failures carry the parser's reason, a line break and "Line: N". Only a regular file of at most
    // `maxBytes` is read (a FIFO or a device never blocks or floods the reader).
    static constexpr std::size_t kMaxFileBytes = std::size_t{1024} * 1024;
    void LoadFromFile(const std::string& path, std::size_t maxBytes = kMaxFileBytes);
    void LoadFromXML(std::string_view bytes);

    bool Active() const { return doc_ != nullptr; }
    XmlNode DocumentElement() const;
    // The string value of the XPath 1.0 expression `xpath` on the loaded document ("" for an empty
    // node set); throws sys::Exception for an expression libxml2 cannot compile, and for one that
    // takes more than kXPathStepLimit of libxml2's steps (its work is bounded, whatever the document).
    static constexpr unsigned long kXPathStepLimit = 200'000;
    std::string XPathString(const std::string& xpath) const;

private:
    void Clear();

    void* doc_ = nullptr;
};

// Builds a document the way the settings file is laid out: declaration, document element, and each
// appended child on its own line indented by two spaces, lines ending in CR LF. A child with children
// of its own has them on lines of their own, two spaces further in, and its end tag on a line of its
// own.
class XmlOutDocument
{
public:
    struct Element {
        std::string name;
        std::string text; // its content when it has no children
        std::vector<Element> children{};
    };
    void SetDeclaration(const std::string& version, const std::string& encoding);
    void SetDocumentElement(const std::string& name);
    void AppendChild(const std::string& name, const std::string& text);
    void AppendChild(Element element);

    std::string Xml() const;
    // The document through ReplaceFile (AtomicFile.h): written whole or not at all, an existing file's
    // mode kept.
    void SaveToFile(const std::string& path, Access access = Access::Usual) const;

private:
    std::string version_, encoding_, root_;
    std::vector<Element> children_;
};

// Escapes text for element content as XML 1.0 requires; throws for characters XML 1.0 cannot carry.
std::string EscapeXmlText(std::string_view text);

} // namespace sys
