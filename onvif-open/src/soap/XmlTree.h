// A small element tree read from untrusted XML with QXmlStreamReader.
// Elements keep their namespace URI and local name; lookups name them as
// "prefix:Local" with the prefixes of soap/Namespaces.h (the document's
// own prefixes do not matter), or as "Local" for an unqualified element.
// The reader refuses documents past fixed limits of size, depth, element
// and attribute counts instead of growing without bound, and its work
// grows linearly with the document whatever its shape: attribute counts
// are checked by a linear scan of the bytes before the reader (whose
// duplicate-attribute check is quadratic in one element's attributes)
// sees them.
#ifndef ONVIF_OPEN_XML_TREE_H
#define ONVIF_OPEN_XML_TREE_H

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "support/Limits.h"

namespace onvifopen {

struct XmlElement {
    QString ns;    // namespace URI, empty for none
    QString name;  // local name
    QString text;  // character data directly inside, trimmed
    std::vector<std::pair<QString, QString>> attributes;  // local name, value
    std::vector<std::unique_ptr<XmlElement>> children;

    // Whether this element is the qualified name ("tt:Uri").
    bool is(const QString &qualified) const;
    // First child with this qualified name, or null.
    const XmlElement *child(const QString &qualified) const;
    // First element with this qualified name at any depth below (pre-order).
    const XmlElement *find(const QString &qualified) const;
    // Follows a path of qualified child names ("trt:MediaUri/tt:Uri"); null
    // where one is missing.
    const XmlElement *path(const QString &slashPath) const;
    // An unqualified attribute's value (ONVIF's "token"), empty when absent.
    QString attribute(const QString &localName) const;
    // Text of the child at the path, empty when absent.
    QString textAt(const QString &slashPath) const;
};

struct XmlLimits {
    int maxBytes = limits::kHttpBodyBytes;
    int maxDepth = limits::kXmlDepth;
    int maxElements = limits::kXmlElements;
    int maxAttributesPerElement = limits::kXmlAttributesPerElement;
    int maxAttributes = limits::kXmlAttributes;
};

// The document element, or null for XML that is malformed or past a limit.
std::unique_ptr<XmlElement> parseXml(const QByteArray &document, const XmlLimits &limits = {});

// The linear pre-scan on its own: false when some start tag carries more
// than maxAttributesPerElement attributes or the document more than
// maxAttributes. Tolerant of malformed XML (the reader judges that).
bool attributeCountsWithin(const QByteArray &document, const XmlLimits &limits);

}  // namespace onvifopen

#endif
