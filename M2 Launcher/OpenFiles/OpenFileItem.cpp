/*
 * Turns an open-files record into a "file" XML element and back, and takes a file's identity from
 * stat. Three identities share one attribute scheme: the document's under bare names, the copy's
 * and the saved state's under a "copy" or "saved" prefix. Writing leaves out absent identities and
 * empty or zero fields, and reading turns anything missing or unparsable back into the same
 * defaults, so a record survives the round trip.
 */
#include "M2 Launcher/OpenFiles/OpenFileItem.h"

#include <charconv>

#include "app/library/XmlUtils.h"

namespace m2 {
namespace {

template <typename Number>
std::optional<Number> number(const platform::XmlElement& element, const char* name) {
    const auto text = XmlUtils::getAttributeValue(element, name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    Number value{};
    // The whole attribute must parse: "12x", or "-1" for an unsigned field, gives nullopt rather
    // than a partial value.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

std::string attributeName(const std::string& prefix, const char* name) {
    if (prefix.empty()) {
        return name;
    }
    std::string text = name;
    // Upper-cases the first letter, so prefix "copy" with "device" gives "copyDevice"; every
    // caller passes a lowercase name.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return prefix + text;
}

std::optional<DocumentIdentity> identityOf(const platform::XmlElement& element,
                                           const std::string& prefix) {
    const auto device = number<std::uint64_t>(element, attributeName(prefix, "device").c_str());
    const auto inode = number<std::uint64_t>(element, attributeName(prefix, "inode").c_str());
    const auto size = number<std::uint64_t>(element, attributeName(prefix, "size").c_str());
    const auto modified = number<std::int64_t>(element, attributeName(prefix, "modified").c_str());
    // An identity with any of its four attributes missing or malformed is dropped whole rather
    // than filled with zeros.
    if (!device || !inode || !size || !modified) {
        return std::nullopt;
    }
    return DocumentIdentity{*device, *inode, *size, *modified};
}

void addIdentity(platform::XmlElement& element, const std::string& prefix,
                 const std::optional<DocumentIdentity>& identity) {
    if (!identity) {
        return;
    }
    element.addAttribute(XmlUtils::createAttribute(attributeName(prefix, "device"),
                                                   std::to_string(identity->device)));
    element.addAttribute(
        XmlUtils::createAttribute(attributeName(prefix, "inode"), std::to_string(identity->inode)));
    element.addAttribute(
        XmlUtils::createAttribute(attributeName(prefix, "size"), std::to_string(identity->size)));
    element.addAttribute(XmlUtils::createAttribute(attributeName(prefix, "modified"),
                                                   std::to_string(identity->modified)));
}

}  // namespace

std::optional<DocumentIdentity> DocumentIdentity::of(const std::string& path) {
    struct stat info {};
    // stat follows symlinks, so this identifies the file a link points to; ofEntry below uses
    // lstat to identify the link itself.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return of(info);
}

std::optional<DocumentIdentity> DocumentIdentity::ofEntry(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return of(info);
}

DocumentIdentity DocumentIdentity::of(const struct stat& info) {
    // modified is in nanoseconds: 5 s and 7 ns give 5000000007, so two writes within the same
    // second still differ.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

OpenFileItem::OpenFileItem(const platform::XmlElement& element)
    : encryptedPath(XmlUtils::getAttributeValue(element, "encryptedPath").value_or("")),
      plainPath(XmlUtils::getAttributeValue(element, "plainPath").value_or("")) {
    // A record written without an identity, or with a broken one, reads back with that identity
    // absent.
    document = identityOf(element, "");
    copy = identityOf(element, "copy");
    saved = identityOf(element, "saved");
    checkpoint = XmlUtils::getAttributeValue(element, "checkpoint").value_or("");
    // A missing or malformed opening time reads as 0, the same value that xmlElement leaves
    // unwritten.
    opened = number<std::int64_t>(element, "opened").value_or(0);
    host = XmlUtils::getAttributeValue(element, "host").value_or("");
}

platform::XmlElement OpenFileItem::xmlElement() const {
    auto element = platform::XmlElement::create("file");
    element.addAttribute(XmlUtils::createAttribute("plainPath", plainPath));
    element.addAttribute(XmlUtils::createAttribute("encryptedPath", encryptedPath));
    addIdentity(element, "", document);
    if (!checkpoint.empty()) {
        element.addAttribute(XmlUtils::createAttribute("checkpoint", checkpoint));
    }
    if (opened != 0) {
        element.addAttribute(XmlUtils::createAttribute("opened", std::to_string(opened)));
    }
    if (!host.empty()) {
        element.addAttribute(XmlUtils::createAttribute("host", host));
    }
    addIdentity(element, "copy", copy);
    addIdentity(element, "saved", saved);
    return element;
}

}  // namespace m2
