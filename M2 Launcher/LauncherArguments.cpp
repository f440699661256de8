/*
 * Turns the launcher's command line into document requests and scrubs passwords out of the
 * process's own argument memory. wipePasswordsInArguments works in place on argv, skipping the
 * same entries the parser hands to the stdin password. It overwrites the second non-empty comma
 * piece with 'x's, so a later split still finds three pieces and the request is still refused.
 * parseLauncherArguments then reads a copy of the list, takes only the first ".m2p" entry, and
 * chooses the piped-password form or the three-piece form.
 */
#include "M2 Launcher/LauncherArguments.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace m2 {
namespace {

constexpr std::string_view kDocumentMark = ".m2p";
constexpr std::string_view kPasswordOnInput = ",-,hint";

// Split at every comma, empty pieces dropped: the three-piece form of the command line.
LauncherArgument threePieces(const std::string& entry) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : entry) {
        if (c == ',') {
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    // "doc.m2p,pw" gives two pieces and no request; "doc.m2p,,pw,,h" gives three, since the empty
    // pieces are dropped.
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    LauncherRequest request{pieces[0], Morvane::Security::Secret::adopt(pieces[1]), pieces[2],
                            true};
    Morvane::Security::wipe(piece);
    return request;
}

}  // namespace

void wipePasswordsInArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* entry = argv[i];
        const std::string_view text(entry);
        if (text.find(kDocumentMark) == std::string_view::npos ||
            (text.size() > kPasswordOnInput.size() && text.ends_with(kPasswordOnInput))) {
            continue;
        }
        // The second non-empty piece between commas, as threePieces finds it.
        int piece = 0;
        for (std::size_t at = 0; at < text.size();) {
            if (entry[at] == ',') {
                ++at;
                continue;
            }
            // find answers npos for the last piece, and min clamps it to the end. For
            // "doc.m2p,pw,h", piece 1 is bytes 0–7, the comma is skipped, piece 2 is bytes 8–10,
            // and the entry becomes "doc.m2p,xx,h".
            const std::size_t end = std::min(text.find(',', at), text.size());
            if (++piece == 2) {
                std::memset(entry + at, 'x', end - at);
                break;
            }
            at = end;
        }
    }
}

std::vector<LauncherArgument> parseLauncherArguments(
    const std::vector<std::string>& arguments,
    const std::function<std::optional<Morvane::Security::Secret>()>& readPassword) {
    std::vector<LauncherArgument> answers;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& entry = arguments[i];
        if (entry.find(kDocumentMark) == std::string::npos) {
            continue;
        }
        // Every later ".m2p" entry is refused in either form, and readPassword is never called for
        // it.
        if (!answers.empty()) {
            answers.emplace_back(std::nullopt);
            continue;
        }
        if (entry.size() > kPasswordOnInput.size() && entry.ends_with(kPasswordOnInput)) {
            // When readPassword answers nullopt, the entry falls to threePieces. "doc.m2p,-,hint"
            // then splits into "doc.m2p", "-" and "hint", which is refused as a password given in
            // the argument.
            if (auto password = readPassword(); password) {
                // An empty password cannot have sealed anything.
                answers.emplace_back(
                    password->empty()
                        ? LauncherArgument{}
                        : LauncherRequest{entry.substr(0, entry.size() - kPasswordOnInput.size()),
                                          std::move(*password), "hint", false});
                continue;
            }
        }
        answers.push_back(threePieces(entry));
    }
    return answers;
}

}  // namespace m2
