// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/XmlDocument.h"

#include "system/AtomicFile.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace sys
{

namespace
{

const char kNotSingleText[] = "Element does not contain a single text node";

// libxml2 is opened at the first document read, as libcurl is at the first request: a new user's strip,
// with no settings file yet, never maps it.
struct XmlApi {
    decltype(&::xmlInitParser) initParser;
    decltype(&::xmlSetGenericErrorFunc) setGenericErrorFunc;
    decltype(&::xmlStrcasecmp) strcasecmp;
    decltype(&::xmlStopParser) stopParser;
    decltype(&::xmlNewParserCtxt) newParserCtxt;
    decltype(&::xmlCtxtReadMemory) ctxtReadMemory;
    decltype(&::xmlSAX2GetLineNumber) sax2GetLineNumber;
    decltype(&::xmlCtxtGetLastError) ctxtGetLastError;
    decltype(&::xmlFreeParserCtxt) freeParserCtxt;
    decltype(&::xmlFreeDoc) freeDoc;
    decltype(&::xmlXPathNewContext) xpathNewContext;
    decltype(&::xmlXPathEvalExpression) xpathEvalExpression;
    decltype(&::xmlXPathFreeContext) xpathFreeContext;
    decltype(&::xmlXPathCastToString) xpathCastToString;
    decltype(&::xmlXPathFreeObject) xpathFreeObject;
    xmlFreeFunc* free; // a variable of the library's: the function it frees its strings with
};

const XmlApi& Xml()
{
    static const XmlApi api = [] {
        static SharedLibrary library(SharedLibrary::Known::Xml);
        XmlApi a{};
        library.Resolve(a.initParser, "xmlInitParser");
        library.Resolve(a.setGenericErrorFunc, "xmlSetGenericErrorFunc");
        library.Resolve(a.strcasecmp, "xmlStrcasecmp");
        library.Resolve(a.stopParser, "xmlStopParser");
        library.Resolve(a.newParserCtxt, "xmlNewParserCtxt");
        library.Resolve(a.ctxtReadMemory, "xmlCtxtReadMemory");
        library.Resolve(a.sax2GetLineNumber, "xmlSAX2GetLineNumber");
        library.Resolve(a.ctxtGetLastError, "xmlCtxtGetLastError");
        library.Resolve(a.freeParserCtxt, "xmlFreeParserCtxt");
        library.Resolve(a.freeDoc, "xmlFreeDoc");
        library.Resolve(a.xpathNewContext, "xmlXPathNewContext");
        library.Resolve(a.xpathEvalExpression, "xmlXPathEvalExpression");
        library.Resolve(a.xpathFreeContext, "xmlXPathFreeContext");
        library.Resolve(a.xpathCastToString, "xmlXPathCastToString");
        library.Resolve(a.xpathFreeObject, "xmlXPathFreeObject");
        a.free = static_cast<xmlFreeFunc*>(library.Symbol("xmlFree"));
        return a;
    }();
    return api;
}

xmlNodePtr AsNode(void* p)
{
    return static_cast<xmlNodePtr>(p);
}

void IgnoreGenericError(void*, const char*, ...) {}

void InitLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { Xml().initParser(); });
    // Encoding errors bypass the parser's own switch and would go to stderr; the parse result and its
    // error already carry what matters.
    Xml().setGenericErrorFunc(nullptr, &IgnoreGenericError);
}

bool IsWhiteSpaceOnly(const xmlChar* s)
{
    if (!s)
        return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    return true;
}

bool EqualsNoCase(const xmlChar* a, const xmlChar* b)
{
    const auto* none = reinterpret_cast<const xmlChar*>("");
    return Xml().strcasecmp(a ? a : none, b ? b : none) == 0;
}

std::string RightTrimmed(std::string s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.pop_back();
    return s;
}

// libxml2 puts details on further lines, such as the raw bytes around an encoding error; those are
// text of the file, which an error box must not show.
std::string FirstLine(std::string s)
{
    const auto end = s.find_first_of("\r\n");
    if (end != std::string::npos)
        s.erase(end);
    return RightTrimmed(std::move(s));
}

// A document type declaration is where entity expansion and external loads come from; refusing the
// document as soon as one starts keeps every such attack out without relying on parser limits.
struct ParseState {
    bool sawDtd = false;
};

void RefuseDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<ParseState*>(ctxt->_private)->sawDtd = true;
    Xml().stopParser(ctxt);
}

xmlDocPtr Parse(std::string_view bytes)
{
    InitLibxml();
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw sys::Exception("The document is too large\nLine: 0");
    xmlParserCtxtPtr ctxt = Xml().newParserCtxt();
    if (!ctxt)
        throw sys::Exception("Cannot create an XML parser");
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = &RefuseDtd;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc =
        Xml().ctxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);

    std::string reason;
    int line = 0;
    if (state.sawDtd) {
        reason = "Document type declarations are not allowed";
        line = Xml().sax2GetLineNumber(ctxt);
    } else if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) {
        // An undeclared prefix is only a namespace error to libxml2; to us the document is broken.
        const xmlError* err = Xml().ctxtGetLastError(ctxt);
        reason = err && err->message ? FirstLine(err->message) : "The document is not well-formed";
        line = err ? err->line : 0;
    }
    Xml().freeParserCtxt(ctxt);
    if (!reason.empty()) {
        if (doc)
            Xml().freeDoc(doc);
        throw sys::Exception(reason + "\nLine: " + std::to_string(line));
    }
    return doc;
}

} // namespace

std::string TXMLDocument::XPathString(const std::string& xpath) const
{
    if (!doc_)
        return {};
    xmlXPathContextPtr context = Xml().xpathNewContext(static_cast<xmlDocPtr>(doc_));
    if (!context)
        throw sys::Exception("Cannot create an XPath context");
    // The expression and the document both come from outside: an expression whose work grows with the
    // cube of the document would hold the program for minutes. Bounded by libxml2's own step count,
    // a fraction of a second of work; a short link is found in far fewer steps.
    context->opLimit = kXPathStepLimit;
    context->opCount = 0;
    xmlXPathObjectPtr result =
        Xml().xpathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    const bool overLimit = context->opCount >= context->opLimit;
    Xml().xpathFreeContext(context);
    if (!result && overLimit)
        throw sys::Exception("The XPath expression " + xpath + " takes more than " +
                             std::to_string(kXPathStepLimit) + " steps over this answer; it was stopped");
    if (!result)
        throw sys::Exception("Not an XPath expression: " + xpath);
    xmlChar* text = Xml().xpathCastToString(result);
    Xml().xpathFreeObject(result);
    std::string value = text ? reinterpret_cast<const char*>(text) : "";
    (*Xml().free)(text);
    return value;
}

XmlNode XmlNode::ChildNode(std::string_view name) const
{
    const std::vector<XmlNode> found = ChildNodes(name);
    return found.empty() ? XmlNode() : found.front();
}

std::vector<XmlNode> XmlNode::ChildNodes(std::string_view name) const
{
    std::vector<XmlNode> found;
    if (!node_)
        return found;
    xmlNodePtr parent = AsNode(node_);
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (parent->ns && (!child->ns || !EqualsNoCase(parent->ns->href, child->ns->href)))
            continue;
        const std::string local = reinterpret_cast<const char*>(child->name);
        std::string qualified = local;
        if (child->ns && child->ns->prefix)
            qualified = std::string(reinterpret_cast<const char*>(child->ns->prefix)) + ":" + local;
        if (qualified == name || local == name)
            found.emplace_back(child);
    }
    return found;
}

std::string XmlNode::Text() const
{
    if (!node_)
        return {};
    xmlNodePtr only = nullptr;
    int pieces = 0;
    for (xmlNodePtr child = AsNode(node_)->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && IsWhiteSpaceOnly(child->content))
            continue;
        only = child;
        ++pieces;
    }
    if (pieces == 0)
        return {};
    if (pieces > 1 || (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE))
        throw sys::Exception(kNotSingleText);
    return only->content ? reinterpret_cast<const char*>(only->content) : "";
}

// The library is opened at the first document read (Parse), not with the component.
TXMLDocument::TXMLDocument() = default;

TXMLDocument::~TXMLDocument()
{
    Clear();
}

void TXMLDocument::Clear()
{
    if (doc_)
        Xml().freeDoc(static_cast<xmlDocPtr>(doc_));
    doc_ = nullptr;
}

void TXMLDocument::LoadFromXML(std::string_view bytes)
{
    Clear();
    doc_ = Parse(bytes);
}

void TXMLDocument::LoadFromFile(const std::string& path, std::size_t maxBytes)
{
    Clear();
    std::string content;
    try {
        content = ReadSmallFile(path, maxBytes);
    } catch (const sys::Exception& e) {
        throw sys::Exception(RightTrimmed(e.what()) + "\nLine: 0");
    }
    doc_ = Parse(content);
}

XmlNode TXMLDocument::DocumentElement() const
{
    if (!doc_)
        throw sys::Exception("No document is loaded");
    xmlNodePtr last = nullptr;
    for (xmlNodePtr n = static_cast<xmlDocPtr>(doc_)->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            last = n;
    return XmlNode(last);
}

namespace
{

// Length of the UTF-8 sequence at `i` whose code point XML 1.0 allows as a character, or 0: control
// characters but tab, LF and CR, surrogates, U+FFFE and U+FFFF, and malformed or overlong sequences
// would all make a file that no parser reads back.
std::size_t XmlCharLength(std::string_view text, std::size_t i)
{
    const sys::Utf8Char c = sys::DecodeUtf8(text, i);
    if (c.length == 1)
        return (c.codePoint >= 0x20 || c.codePoint == '\t' || c.codePoint == '\n' || c.codePoint == '\r') ? 1
                                                                                                          : 0;
    return c.codePoint == 0xFFFE || c.codePoint == 0xFFFF ? 0 : c.length;
}

} // namespace

std::string EscapeXmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = XmlCharLength(text, i);
        if (length == 0)
            throw sys::Exception("The text holds a character that XML cannot store (a control character "
                                 "or a non-character)");
        const char c = text[i];
        if (length > 1)
            out.append(text.substr(i, length));
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\r')
            out += "&#13;"; // a raw CR would come back as LF
        else
            out += c;
        i += length;
    }
    return out;
}

void XmlOutDocument::SetDeclaration(const std::string& version, const std::string& encoding)
{
    version_ = version;
    encoding_ = encoding;
}

void XmlOutDocument::SetDocumentElement(const std::string& name)
{
    root_ = name;
    children_.clear();
}

void XmlOutDocument::AppendChild(const std::string& name, const std::string& text)
{
    children_.push_back({name, text});
}

void XmlOutDocument::AppendChild(Element element)
{
    children_.push_back(std::move(element));
}

namespace
{

void Write(const XmlOutDocument::Element& element, const std::string& indent, std::string& out)
{
    out += "\r\n" + indent + "<" + element.name + ">";
    if (element.children.empty()) {
        out += EscapeXmlText(element.text) + "</" + element.name + ">";
        return;
    }
    for (const XmlOutDocument::Element& child : element.children)
        Write(child, indent + "  ", out);
    out += "\r\n" + indent + "</" + element.name + ">";
}

} // namespace

std::string XmlOutDocument::Xml() const
{
    std::string out;
    if (!version_.empty()) {
        out += "<?xml version=\"" + version_ + "\"";
        if (!encoding_.empty())
            out += " encoding=\"" + encoding_ + "\"";
        out += "?>\n";
    }
    out += "<" + root_ + ">";
    for (const Element& child : children_)
        Write(child, "  ", out);
    if (!children_.empty())
        out += "\r\n";
    out += "</" + root_ + ">\n";
    return out;
}

void XmlOutDocument::SaveToFile(const std::string& path, Access access) const
{
    ReplaceFile(path, Xml(), access);
}

} // namespace sys
