/*
 * Gives every entry a number unique for this run, builds entries either from a file on disk (size
 * read with stat) or from a stored "file" element, and writes them back either as an element tree
 * or as text appended to a string. Both writers go through forEachAttribute, so the two outputs
 * list the same attributes in the same order. convertToFileSize turns a byte count into the size
 * text that the entries show and store.
 */
#include "app/library/FileItem.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cmath>

#include "app/library/FolderItem.h"
#include "app/library/XmlUtils.h"
#include "platform/Uuid.h"

namespace m2 {

std::uint32_t EntryNumber::next() {
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t number = ++last;
    // After 4294967295 the counter wraps to 0, and this loop takes the next value, so no entry is
    // ever given 0.
    while (number == 0) {  // past four thousand million entries, the count goes round
        number = ++last;
    }
    return number;
}

FileItem::FileItem() : id(platform::newUuidString()) {}

FileItem::FileItem(std::string absolute, std::string filename, std::string folder, bool encrypted,
                   bool favorite, std::string path, bool cloudFile)
    : fileName(std::move(filename)),
      encrypted(encrypted),
      favorite(favorite),
      filePath(std::move(path)),
      folder(std::move(folder)),
      absolutePath(std::move(absolute)),
      id(platform::newUuidString()),
      cloudFile(cloudFile),
      size("-") {
    // The size is read from filePath joined to fileName, not from absolutePath. If stat fails, the
    // "-" set above stays.
    const std::string location = filePath + "/" + fileName;
    struct stat info {};
    if (::stat(location.c_str(), &info) == 0) {
        size = convertToFileSize(static_cast<std::int64_t>(info.st_size));
    }
}

// Attributes absent from the element leave their fields as declared. A missing id therefore stays
// empty, and validate() rejects that entry.
FileItem::FileItem(const platform::XmlElement& element) {
    auto text = [&](const char* name, std::string& field) {
        if (auto v = XmlUtils::getAttributeValue(element, name)) {
            field = *v;
        }
    };
    auto flag = [&](const char* name, bool& field) {
        if (auto v = XmlUtils::getAttributeValue(element, name)) {
            field = flagValue(*v);
        }
    };
    text(propertyLabelSize, size);
    text(propertyLabelFileName, fileName);
    flag(propertyLabelEncrypted, encrypted);
    flag(propertyLabelFavorite, favorite);
    text(propertyLabelFilePath, filePath);
    text(propertyLabelFolder, folder);
    text(propertyLabelAbsolutePath, absolutePath);
    text(propertyLabelId, id);
    flag(propertyLabelCloudFile, cloudFile);
}

template <typename Visit>
void FileItem::forEachAttribute(Visit attribute) const {
    attribute(propertyLabelFileName, fileName);
    attribute(propertyLabelEncrypted, flagText(encrypted));
    attribute(propertyLabelFavorite, flagText(favorite));
    attribute(propertyLabelFilePath, filePath);
    attribute(propertyLabelFolder, folder);
    attribute(propertyLabelAbsolutePath, absolutePath);
    attribute(propertyLabelId, id);
    attribute(propertyLabelCloudFile, flagText(cloudFile));
    attribute(propertyLabelSize, size);
}

platform::XmlElement FileItem::xmlElement() const {
    platform::XmlElement element = platform::XmlElement::create(elementName);
    forEachAttribute([&](std::string_view name, std::string_view value) {
        element.addAttribute(XmlUtils::createAttribute(name, value));
    });
    return element;
}

void FileItem::appendXml(std::string& out) const {
    out += '<';
    out += elementName;
    forEachAttribute([&](std::string_view name, std::string_view value) {
        platform::appendXmlAttribute(out, name, value);
    });
    out += "/>";
}

bool FileItem::validate() const {
    return !id.empty() && !fileName.empty() && !filePath.empty() && !absolutePath.empty();
}

std::string convertToFileSize(std::int64_t bytes) {
    if (bytes == 0) {
        return "Zero KB";
    }
    const double magnitude = std::fabs(static_cast<double>(bytes));
    // The test uses the magnitude, so negative counts also get the byte form, for example "-5
    // bytes".
    if (magnitude < 1000) {
        return std::to_string(bytes) + (magnitude == 1 ? " byte" : " bytes");
    }
    // Whole kilobytes, one decimal for megabytes, two from gigabytes on; trailing zeros go.
    static const struct {
        const char* unit;
        int decimals;
    } units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    // Rounding happens before the unit is compared, so a value never shows as 1000 of a unit. For
    // example, 999600 bytes is 999.6 KB, which rounds to 1000, so it moves on to MB: 0.9996 rounds
    // to 1.0, giving "1 MB". Likewise 1500000 bytes becomes 1500 KB, then 1.5 → "1.5 MB".
    double value = static_cast<double>(bytes) / 1000;
    std::size_t u = 0;
    for (;;) {
        const double scale = std::pow(10.0, units[u].decimals);
        const double rounded = std::round(value * scale) / scale;
        // The last unit, EB, takes any magnitude, so the index never runs past the table.
        if (std::fabs(rounded) < 1000 || u + 1 == std::size(units)) {
            value = rounded;
            break;
        }
        value /= 1000;
        ++u;
    }
    // A decimal point whatever the user's locale: the text is also stored in the catalogue.
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, units[u].decimals);
    std::string number(text, written.ptr);
    // Zeros are trimmed only after a decimal point. "2.50" becomes "2.5" and "1.0" becomes "1",
    // while a whole "120" keeps its zero.
    if (number.find('.') != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    return number + " " + units[u].unit;
}

}  // namespace m2
