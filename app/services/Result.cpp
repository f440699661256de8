/*
 * Builds a batch item's Result from its fields, from the cipher facade's outcome, or by splitting
 * a comma-separated result text.
 */
#include "app/services/Result.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Sealkit/SealkitFacade.h"

namespace m2 {
namespace {

// The four-iterator std::equal also requires equal lengths. The unsigned char cast keeps tolower
// defined for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

Result::Result(bool status, std::string reason, std::string path, std::string id)
    : status(status), reason(std::move(reason)), path(std::move(path)), id(std::move(id)) {}

Result::Result(const SealkitOutcome& outcome, std::string id)
    : Result(outcome.succeeded(), outcome.message, outcome.path, std::move(id)) {
    notice = outcome.notice;
}

Result::Result(std::string_view resultString) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // Using <= takes the piece after the last comma: find gives npos, which is clamped to the
    // size, and the loop then ends.
    while (start <= resultString.size()) {
        const size_t comma = std::min(resultString.find(',', start), resultString.size());
        if (comma > start) {
            pieces.push_back(resultString.substr(start, comma - start));
        }
        start = comma + 1;
    }
    if (pieces.size() >= 2) {
        reason = pieces[1];
    }
    if (pieces.size() < 3) {
        return;  // not a full result: a failure without a path
    }
    status = equalsIgnoringCase(pieces[0], "ok");
    path = pieces[2];
    // For example, "OK,Sealed,/tmp/a,7" gives success, path /tmp/a and id 7, while a fifth piece
    // leaves id "-".
    if (pieces.size() == 4) {
        id = pieces[3];
    }
}

}  // namespace m2
