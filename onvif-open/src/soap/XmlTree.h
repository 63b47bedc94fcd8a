// A small element tree read from untrusted XML with QXmlStreamReader:
// namespace prefixes are dropped (elements are matched by local name), and
// the reader refuses documents past fixed limits of size, depth and element
// count instead of growing without bound.
#ifndef ONVIF_OPEN_XML_TREE_H
#define ONVIF_OPEN_XML_TREE_H

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace onvifopen {

struct XmlElement {
    QString name;  // local name
    QString text;  // character data directly inside, trimmed
    std::vector<std::pair<QString, QString>> attributes;  // local name, value
    std::vector<std::unique_ptr<XmlElement>> children;

    // First child with this local name, or null.
    const XmlElement *child(const QString &localName) const;
    // First element with this local name at any depth below (pre-order).
    const XmlElement *find(const QString &localName) const;
    // Follows a path of child names ("Body/Fault"); null where one is missing.
    const XmlElement *path(const QString &slashPath) const;
    QString attribute(const QString &localName) const;
    // Text of the child at the path, empty when absent.
    QString textAt(const QString &slashPath) const;
};

struct XmlLimits {
    int maxBytes = 1 << 20;
    int maxDepth = 48;
    int maxElements = 20000;
};

// The document element, or null for XML that is malformed or past a limit.
std::unique_ptr<XmlElement> parseXml(const QByteArray &document, const XmlLimits &limits = {});

}  // namespace onvifopen

#endif
