#include "soap/XmlTree.h"

#include <QXmlStreamReader>

namespace onvifopen {

const XmlElement *XmlElement::child(const QString &localName) const {
    for (const auto &c : children)
        if (c->name == localName)
            return c.get();
    return nullptr;
}

const XmlElement *XmlElement::find(const QString &localName) const {
    // Iterative pre-order walk: depth is bounded by the parser already, but
    // a loop keeps the stack flat for any tree.
    std::vector<const XmlElement *> stack{this};
    while (!stack.empty()) {
        const XmlElement *e = stack.back();
        stack.pop_back();
        if (e != this && e->name == localName)
            return e;
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

const XmlElement *XmlElement::path(const QString &slashPath) const {
    const XmlElement *e = this;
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

std::unique_ptr<XmlElement> parseXml(const QByteArray &document, const XmlLimits &limits) {
    if (document.size() > limits.maxBytes)
        return nullptr;
    QXmlStreamReader reader(document);
    std::unique_ptr<XmlElement> root;
    std::vector<XmlElement *> open;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++elements > limits.maxElements || static_cast<int>(open.size()) >= limits.maxDepth)
                return nullptr;
            auto element = std::make_unique<XmlElement>();
            element->name = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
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
            open.back()->text = open.back()->text.trimmed();
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty() && open.back()->text.size() < 65536)
                open.back()->text += reader.text();
            break;
        case QXmlStreamReader::DTD:
            // No document type declarations: they bring entity expansion.
            return nullptr;
        default:
            break;
        }
    }
    if (reader.hasError() || !open.empty())
        return nullptr;
    return root;
}

}  // namespace onvifopen
