/*
 * Builds an element tree from XML bytes and answers lookups on it by qualified name. parseXml
 * first checks the size and runs the attribute scan, then feeds the bytes to QXmlStreamReader and
 * hangs each element under its parent. Lookups go through split and matches, which turn a prefix
 * into its namespace URI and compare that, so the prefixes of the document play no part. The
 * returned root owns the whole tree, and the pointers that lookups give last only as long as it
 * does.
 */
#include "soap/XmlTree.h"

#include <QXmlStreamReader>
#include <cstring>

#include "soap/Namespaces.h"
#include "support/Limits.h"

namespace onvifopen {

QString namespaceOf(const QString &prefix) {
    for (const NamespaceRow &row : kNamespaces)
        if (prefix == QLatin1String(row.prefix))
            return QString::fromLatin1(row.uri);
    return QString();
}

namespace {

// "tt:Uri" -> (schema namespace, "Uri"); "Uri" -> ("", "Uri"). An unknown
// prefix gives a namespace no element has.
struct QualifiedName {
    QString ns;
    QString local;
    bool valid = true;
};

QualifiedName split(const QString &qualified) {
    const int colon = qualified.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QString(), qualified, true};
    // For "tt:Uri" the colon is at 2, so left(2) is "tt" and mid(3) is "Uri".
    QualifiedName q{namespaceOf(qualified.left(colon)), qualified.mid(colon + 1), true};
    // An unknown prefix comes back as an empty namespace; without this flag "xx:Uri" would match
    // an unqualified Uri.
    q.valid = !q.ns.isEmpty();
    return q;
}

bool matches(const XmlElement &e, const QualifiedName &q) {
    return q.valid && e.name == q.local && e.ns == q.ns;
}

}  // namespace

bool XmlElement::is(const QString &qualified) const { return matches(*this, split(qualified)); }

const XmlElement *XmlElement::child(const QString &qualified) const {
    const QualifiedName q = split(qualified);
    for (const auto &c : children)
        if (matches(*c, q))
            return c.get();
    return nullptr;
}

const XmlElement *XmlElement::find(const QString &qualified) const {
    // Iterative pre-order walk: depth is bounded by the parser already, but
    // a loop keeps the stack flat for any tree.
    const QualifiedName q = split(qualified);
    std::vector<const XmlElement *> stack{this};
    while (!stack.empty()) {
        const XmlElement *e = stack.back();
        stack.pop_back();
        if (e != this && matches(*e, q))
            return e;
        // Children are pushed last to first so that the first is popped next: with children A and
        // B, A and everything below it are visited before B.
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

const XmlElement *XmlElement::path(const QString &slashPath) const {
    const XmlElement *e = this;
    // Each step takes the first matching child and does not go back: "a/b" gives null when the
    // first a has no b, even if a second a has one. An empty path gives the element itself.
    for (const QString &part : slashPath.split('/', Qt::SkipEmptyParts)) {
        e = e->child(part);
        if (e == nullptr)
            return nullptr;
    }
    return e;
}

QString XmlElement::attribute(const QString &localName) const {
    for (const auto &a : attributes)
        if (a.first == localName)
            return a.second;
    return QString();
}

QString XmlElement::textAt(const QString &slashPath) const {
    const XmlElement *e = path(slashPath);
    return e ? e->text : QString();
}

bool attributeCountsWithin(const QByteArray &document, const XmlLimits &limits) {
    // One pass: outside markup, skip to '<'; comments, CDATA sections and
    // processing instructions are skipped to their end; in any other tag
    // each '=' outside a quoted value is one attribute.
    const char *p = document.constData();
    const char *const end = p + document.size();
    long long total = 0;
    // The length test keeps memcmp inside the buffer. When the terminator is not found, p moves to
    // the end and the scan finishes.
    auto skipPast = [&](const char *terminator) {
        const size_t n = std::strlen(terminator);
        while (p < end && !(static_cast<size_t>(end - p) >= n && std::memcmp(p, terminator, n) == 0))
            ++p;
        p = p < end ? p + n : end;
    };
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (p == nullptr)
            break;
        ++p;
        const size_t left = static_cast<size_t>(end - p);
        if (left >= 3 && std::memcmp(p, "!--", 3) == 0) {
            skipPast("-->");
            continue;
        }
        if (left >= 8 && std::memcmp(p, "![CDATA[", 8) == 0) {
            skipPast("]]>");
            continue;
        }
        if (left >= 1 && *p == '?') {
            skipPast("?>");
            continue;
        }
        int inTag = 0;
        char quote = 0;
        for (; p < end; ++p) {
            const char c = *p;
            // A value ends only at the kind of quote that opened it, so <a x="1=2" y='"'> counts
            // two attributes.
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                // A count equal to the limit passes: with 64 per element, the 65th '=' returns
                // false.
                if (++inTag > limits.maxAttributesPerElement || ++total > limits.maxAttributes)
                    return false;
            } else if (c == '>') {
                ++p;
                break;
            }
        }
    }
    return true;
}

std::unique_ptr<XmlElement> parseXml(const QByteArray &document, const XmlLimits &limits) {
    if (document.size() > limits.maxBytes || !attributeCountsWithin(document, limits))
        return nullptr;
    QXmlStreamReader reader(document);
    std::unique_ptr<XmlElement> root;
    // The chain from the root to the current element. The pointers do not own; they stay good
    // while children vectors grow, because that moves the unique_ptrs and not the elements.
    std::vector<XmlElement *> open;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // open holds the ancestors, so with maxDepth 48 an element on level 49 is refused.
            if (++elements > limits.maxElements || static_cast<int>(open.size()) >= limits.maxDepth)
                return nullptr;
            auto element = std::make_unique<XmlElement>();
            element->ns = reader.namespaceUri().toString();
            element->name = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            element->attributes.reserve(static_cast<size_t>(attributes.size()));
            // Attributes in a namespace are left out, so attribute("token") cannot return the
            // value of a prefixed token.
            for (const QXmlStreamAttribute &a : attributes)
                if (a.namespaceUri().isEmpty())
                    element->attributes.emplace_back(a.name().toString(), a.value().toString());
            XmlElement *raw = element.get();
            if (open.empty()) {
                if (root)
                    return nullptr;
                root = std::move(element);
            } else {
                open.back()->children.push_back(std::move(element));
            }
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open.empty())
                return nullptr;
            // Trimmed only at the end tag, since the text may arrive in several pieces around
            // child elements.
            open.back()->text = open.back()->text.trimmed();
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text past the cap is cut and does not fail the document. The cap comes from the
            // limits namespace, not from the parameter of the same name, so a caller's XmlLimits
            // does not change it.
            if (!open.empty() && open.back()->text.size() < limits::kXmlTextChars)
                open.back()->text += reader.text().left(limits::kXmlTextChars - open.back()->text.size());
            break;
        case QXmlStreamReader::DTD:
            // No document type declarations: they bring entity expansion.
            return nullptr;
        default:
            break;
        }
    }
    // A document that ends early also shows up as a reader error; the partial tree is then freed.
    if (reader.hasError() || !open.empty())
        return nullptr;
    return root;
}

}  // namespace onvifopen
