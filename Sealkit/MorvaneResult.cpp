/*
 * Turns result codes into messages. The engine's own codes, 1 down to -35, index a fixed table,
 * and codes made from system error numbers get the system's text. systemErrorCode shifts error
 * numbers out of the engine's range and getStringResult undoes that shift, so both must use the
 * same constants.
 */
#include "Sealkit/MorvaneResult.h"

#include <cerrno>
#include <cstring>

namespace Morvane::Security {

namespace {

// Entry i holds the message of code 1 - i: code 1 is entry 0 and code -31 is entry 32, so a new
// code needs its entry appended in order.
const char* const kMessages[] = {
    "Empty Input",  // 1
    "OK",
    "File read error",
    "",
    "File already encrypted",
    "File not encrypted",
    "Password incorrect ",
    "File empty",
    "System file",
    "File already exists",
    "",  // -9
    "File does not exists",
    "",
    "Destination device is read only",
    "",
    "File already exists and has been renamed to <filename>_(number).extension",
    "Failed to encrypt file.",
    "Failed to decrypt file.",
    "Access Denied. You do not have write access for this directory ",
    "not a regular file",
    "Hard disk is full",  // -19
    "File locked by other process",
    "File was encrypted with a newer version of Morvane 2 Riravevovavi. Please use the latest "
    "version of Morvane 2 Riravevovavi",
    "",
    "Could not destory file",
    "Could not destory folder",
    "Failed to encrypt file, Header could not be created",
    "Failed to decrypt file, Header could not be removed",
    "Could not move file to your USB Drive",
    "Failed to decrypt file. Filepath too long, try renaming or moving the file then try "
    "again. ",
    "Failed to decrypt file. Decrypted contents corrupted",  // -29
    "File does not exist. Please check your file exists and try again.",
    "The file belongs to another user in a shared folder, so it could not be removed after "
    "encryption. Nothing was changed; ask its owner to encrypt it.",  // -31
    "The file is mounted from another place, so it could not be removed after encryption. "
    "Nothing was changed.",
    "The file was encrypted and overwritten, but it could not be removed. The encrypted file "
    "was kept; remove the overwritten file yourself.",
    "The folder ~/.local/state/morvane2/unfinished is not your own private folder, so no "
    "unfinished file can be recorded there. Nothing was changed; remove that folder and try "
    "again.",
    "The unfinished file could not be recorded in ~/.local/state/morvane2 (is your home folder "
    "full or read-only?). Nothing was changed.",  // -35
};
constexpr int kFirstCode = 1;
constexpr int kLastCode = -35;
// The build fails unless the table has exactly 37 entries, one for each code from 1 down to -35.
static_assert(sizeof kMessages / sizeof kMessages[0] == kFirstCode - kLastCode + 1);

// Error numbers 1 to 49 become -99 to -51, and 50 and up become -150 and below: errno 13 gives -87
// and errno 95 gives -195.
constexpr int kSystemBase = 100;
constexpr int kFirstShiftedErrno = 50;

// The two forms of strerror_r: GNU answers a pointer, POSIX fills the buffer.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
    // A nonzero POSIX result means the buffer cannot be relied on, so the text is empty then.
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* errorText(const char* result, const char* /*buffer*/) {
    return result;
}

std::string systemText(int errnum) {
    char buffer[256] = {};
    // The return type of strerror_r picks which errorText overload is used, so either library
    // variant compiles.
    return errorText(::strerror_r(errnum, buffer, sizeof buffer), buffer);
}

}  // namespace

int CMorvaneResult::systemErrorCode(int errnum) {
    if (errnum <= 0) {
        errnum = EIO;
    }
    return errnum < kFirstShiftedErrno ? errnum - kSystemBase : -kSystemBase - errnum;
}

std::string CMorvaneResult::getStringResult(int code) {
    if (code <= kFirstCode && code >= kLastCode) {
        return kMessages[kFirstCode - code];
    }
    // -99 to -51 from errno 1 to 49; -50 still reads as errno 50, as older reports hold it.
    if (code >= -kSystemBase + 1 && code <= -kSystemBase + kFirstShiftedErrno) {
        // For example, -87 gives errno 13.
        return systemText(code + kSystemBase);
    }
    if (code <= -kSystemBase - kFirstShiftedErrno) {
        // For example, -195 gives errno 95.
        return systemText(-kSystemBase - code);
    }
    // Codes above 1, from -36 to -49, and from -100 to -149 have no message.
    return "";
}

}  // namespace Morvane::Security
