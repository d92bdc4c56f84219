/*
 * Reads XML with libxml2 and writes simple documents as plain strings. Each loader of TXMLDocument
 * drops the old tree and hands its bytes to Parse, which returns a new tree or throws;
 * DocumentElement, ChildNode and Text then walk it. XmlNode holds a bare pointer into that tree,
 * so a node must not be used once its document is cleared, loaded again or destroyed.
 * TXMLOutDocument stands apart: it collects a root and one level of children, Xml renders them,
 * and SaveToFile swaps the result in through a temporary file.
 */
#include "platform/XmlDocument.h"

#include "toolkit/SysUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

const char kNotSingleText[] = "Element does not contain a single text node";

xmlNodePtr AsNode(void* p)
{
    return static_cast<xmlNodePtr>(p);
}

void IgnoreGenericError(void*, const char*, ...) {}

// The library set-up runs once, but the error handler is set on every call because libxml2 keeps
// it per thread.
void InitLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Encoding errors bypass the parser's own switch and would go to stderr; the parse result and its
    // error already carry what matters.
    xmlSetGenericErrorFunc(nullptr, &IgnoreGenericError);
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
    // Null counts as an empty string, since xmlStrcasecmp would tell the two apart.
    return xmlStrcasecmp(a ? a : BAD_CAST "", b ? b : BAD_CAST "") == 0;
}

std::string RightTrimmed(std::string s)
{
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative and be
    // trimmed as blanks.
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.pop_back();
    return s;
}

// A document type declaration is where entity expansion and external loads come from; refusing the
// document as soon as one starts keeps every such attack out without relying on parser limits.
struct ParseState {
    bool sawDtd = false;
};

void RefuseDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // The parser passes its own context as ctx, and its _private field leads to the ParseState on
    // Parse's stack.
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<ParseState*>(ctxt->_private)->sawDtd = true;
    xmlStopParser(ctxt);
}

xmlDocPtr Parse(std::string_view bytes)
{
    InitLibxml();
    // The parser takes its length as an int: 2147483647 bytes still pass, one more would not fit
    // the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw toolkit::Exception("The document is too large\nLine: 0");
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw toolkit::Exception("Cannot create an XML parser");
    ParseState state;
    ctxt->_private = &state;
    // Takes the place of the handler that would record the declaration in the tree; libxml2 calls
    // it when it meets a DOCTYPE.
    ctxt->sax->internalSubset = &RefuseDtd;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);

    std::string reason;
    int line = 0;
    // Looked at first, because a parse stopped by RefuseDtd also counts as failed and would get a
    // vaguer message below.
    if (state.sawDtd) {
        reason = "Document type declarations are not allowed";
        line = xmlSAX2GetLineNumber(ctxt);
    } else if (!doc || !ctxt->wellFormed) {
        // The error belongs to the context, so its message and line are copied out before the
        // context is freed.
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        reason = err && err->message ? RightTrimmed(err->message) : "The document is not well-formed";
        line = err ? err->line : 0;
    }
    xmlFreeParserCtxt(ctxt);
    if (!reason.empty()) {
        // Freeing the context does not free the tree, so a tree left from a failed parse goes
        // separately.
        if (doc)
            xmlFreeDoc(doc);
        throw toolkit::Exception(reason + "\nLine: " + std::to_string(line));
    }
    return doc;
}

} // namespace

// Looks at direct children only and returns the first match in document order; names are compared
// with case. A null node_ gives the same XmlNode() as a child that is not found.
XmlNode XmlNode::ChildNode(std::string_view name) const
{
    if (!node_)
        return XmlNode();
    xmlNodePtr parent = AsNode(node_);
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // Under a parent with a namespace, a child in none or in another is passed over. Under a
        // parent without one, the child's namespace is not looked at.
        if (parent->ns && (!child->ns || !EqualsNoCase(parent->ns->href, child->ns->href)))
            continue;
        const std::string local = reinterpret_cast<const char*>(child->name);
        std::string qualified = local;
        if (child->ns && child->ns->prefix)
            qualified = std::string(reinterpret_cast<const char*>(child->ns->prefix)) + ":" + local;
        // A child title with the prefix dc answers to both "dc:title" and "title".
        if (qualified == name || local == name)
            return XmlNode(child);
    }
    return XmlNode();
}

std::string XmlNode::Text() const
{
    if (!node_)
        return {};
    xmlNodePtr only = nullptr;
    int pieces = 0;
    for (xmlNodePtr child = AsNode(node_)->children; child; child = child->next) {
        // Indentation around the content does not count as a piece, but a blank CDATA section
        // does.
        if (child->type == XML_TEXT_NODE && IsWhiteSpaceOnly(child->content))
            continue;
        only = child;
        ++pieces;
    }
    if (pieces == 0)
        return {};
    // Text beside a comment makes two pieces and is refused; a lone child element is one piece,
    // but of the wrong type.
    if (pieces > 1 || (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE))
        throw toolkit::Exception(kNotSingleText);
    return only->content ? reinterpret_cast<const char*>(only->content) : "";
}

TXMLDocument::TXMLDocument()
{
    InitLibxml();
}

TXMLDocument::~TXMLDocument()
{
    Clear();
}

void TXMLDocument::Clear()
{
    if (doc_)
        xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
    // The loaders clear before a step that may throw; a pointer left here would be freed again by
    // the next Clear or the destructor.
    doc_ = nullptr;
}

void TXMLDocument::LoadFromXML(std::string_view bytes)
{
    Clear();
    doc_ = Parse(bytes);
}

void TXMLDocument::LoadFromURL(const std::string& url)
{
    Clear();
    // Get throws from status 400 up, so a server's error page is not parsed as the document, and
    // doc_ stays null.
    const std::string body = http_.Get(url);
    doc_ = Parse(body);
}

void TXMLDocument::LoadFromFile(const std::string& path)
{
    Clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw toolkit::Exception(RightTrimmed(std::strerror(errno)) + "\nLine: 0");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw toolkit::Exception("The file cannot be read\nLine: 0");
    doc_ = Parse(content.str());
}

XmlNode TXMLDocument::DocumentElement() const
{
    if (!doc_)
        throw toolkit::Exception("No document is loaded");
    xmlNodePtr last = nullptr;
    // Comments and processing instructions may stand beside the root; a well-formed document has
    // just one element at this level.
    for (xmlNodePtr n = static_cast<xmlDocPtr>(doc_)->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            last = n;
    return XmlNode(last);
}

// Meant for element content: quotes are left as they are, so the result does not fit inside an
// attribute value.
std::string EscapeXmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break; // a raw CR would come back as LF
        default:
            // Tested on the unsigned value, so UTF-8 bytes from 0x80 up pass through instead of
            // looking like negative control codes.
            if (u < 0x20 && c != '\t' && c != '\n')
                throw toolkit::Exception("The text holds a control character that XML cannot store");
            out += c;
        }
    }
    return out;
}

void TXMLOutDocument::SetDeclaration(const std::string& version, const std::string& encoding)
{
    version_ = version;
    encoding_ = encoding;
}

void TXMLOutDocument::SetDocumentElement(const std::string& name)
{
    root_ = name;
    // Naming the root drops the children, so it has to come before the AppendChild calls.
    children_.clear();
}

void TXMLOutDocument::AppendChild(const std::string& name, const std::string& text)
{
    children_.emplace_back(name, text);
}

std::string TXMLOutDocument::Xml() const
{
    std::string out;
    // Without a version there is no declaration, and a set encoding is then left out too. The
    // encoding is only named here; the strings are written in the bytes they hold.
    if (!version_.empty()) {
        out += "<?xml version=\"" + version_ + "\"";
        if (!encoding_.empty())
            out += " encoding=\"" + encoding_ + "\"";
        out += "?>\n";
    }
    out += "<" + root_ + ">";
    for (const auto& [name, text] : children_) {
        // Only the text is escaped. Names go out as given, so callers must pass valid XML names.
        out += "\r\n  <" + name + ">" + EscapeXmlText(text) + "</" + name + ">";
    }
    if (!children_.empty())
        out += "\r\n";
    out += "</" + root_ + ">\n";
    return out;
}

namespace
{

// The system's description, without the trailing blanks, control characters and full stops that
// would clash with the error box's own punctuation.
std::string SystemError(int error)
{
    std::string text = std::strerror(error);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

void TXMLOutDocument::SaveToFile(const std::string& path) const
{
    const std::string bytes = Xml();
    // Beside the final file, so that the rename stays within one file system; mkstemp fills in the
    // six X and creates the file.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        throw toolkit::Exception(SystemError(errno));

    // The error comes in by value because close and unlink may change errno before it is put into
    // words.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw toolkit::Exception(SystemError(error));
    };

    // Keep the mode of the file being replaced; a new file gets the usual one for the user's umask.
    struct stat old {
    };
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        // Drops the file type bits: 0100640 becomes 0640.
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With a umask of 022 this gives 0644.
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        fail(errno);

    std::size_t written = 0;
    while (written < bytes.size()) {
        // One write may take only part of the bytes, so the loop goes on from the count reached.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0)
        fail(errno);
    // The fail helper is not used from here on, as it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw toolkit::Exception(SystemError(error));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw toolkit::Exception(SystemError(error));
    }
}

} // namespace platform
