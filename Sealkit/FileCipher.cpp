/*
 * Shared machinery of the file pipelines. setConstraints derives the key from the password, builds
 * the cipher and mode, and makes the check digest by encrypting the key with itself; the key is
 * wiped on every reconfiguration and on destruction. The output helpers first destroy recorded
 * leftovers and then open the output beside the document, trying temporary names until one is
 * free. They map errno values to result codes and collect user notices. Before publishing,
 * keepAttributes gives the output the source's mode and attributes; after publishing, settleMode
 * applies the mode again through the final name.
 */
#include "Sealkit/FileCipher.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Sealkit/CipherUtils.h"
#include "Sealkit/Cryptography/CipherFactory.h"
#include "Sealkit/Cryptography/ModeFactory.h"
#include "Sealkit/Cryptography/Wipe.h"
#include "Sealkit/Hash/KeyFactory.h"
#include "Sealkit/Hash/sha2.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/PathUtils.h"
#include "Sealkit/UnfinishedFiles.h"

namespace Morvane::Security {

namespace {

constexpr int kIvBytes = 16;
constexpr int kAesKeyBytes = 32;
constexpr int kAesCipherType = 1;
constexpr std::size_t kShortNameDigits = 16;
constexpr int kTemporaryAttempts = 16;

// The key bytes a configuration may use: what its key object defines, and at least
// the 32 bytes AES always reads.
bool keyBytesDefined(const CCipherConstraints& c) {
    // Example: with cipher type kAesCipherType, strength 16 is refused even when the key object
    // defines 16 bytes, because AES reads 32.
    const int strength = c.getKeyStrength();
    return strength > 0 && strength <= KeyFactory::definedKeyBytes(c.getKeyType()) &&
           (c.getCipherType() != kAesCipherType || strength >= kAesKeyBytes);
}

}  // namespace

FileCipher::FileCipher(bool encryptFilename_, std::string_view password_)
    : encryptFilename(encryptFilename_),
      password(password_),
      cipherFactory(std::make_unique<CipherFactory>()),
      keyFactory(std::make_unique<KeyFactory>()),
      secureDelete(std::make_unique<CSecureDelete>(1)),
      modeFactory(std::make_unique<ModeFactory>()),
      iv(std::make_unique<IV>(kIvBytes)) {}

FileCipher::FileCipher(bool encryptFilename_, std::string_view password_,
                       CCipherConstraints& constraints_)
    : FileCipher(encryptFilename_, password_) {
    (void)setConstraints(constraints_);
}

FileCipher::~FileCipher() {
    if (key != nullptr) {
        // The wipe length comes from the constraints stored with this key; setConstraints replaces
        // both together.
        wipe(key.get(), static_cast<std::size_t>(constraints.getKeyStrength()));
    }
    wipeStackBelow();
}

bool FileCipher::setConstraints(CCipherConstraints& given) {
    if (key != nullptr) {
        // Everything is wiped and reset before the new build, so a failure below leaves the object
        // unconfigured (isConfigured() false), not holding the old key.
        wipe(key.get(), static_cast<std::size_t>(constraints.getKeyStrength()));
    }
    cipher.reset();
    key.reset();
    checkDigest.reset();
    mode.reset();
    constraints = CCipherConstraints();

    std::unique_ptr<IBlockCipher> newCipher(cipherFactory->createCipher(given));
    std::unique_ptr<ICipherMode> newMode(modeFactory->createMode(given));
    std::unique_ptr<IKeyBase> keyObject(keyFactory->createKey(given, password.view(), true));
    // This counts every derivation, including those whose configuration is then refused.
    ++keyDerivations;
    // The strength is read after createKey, which may have rewritten it.
    if (newCipher == nullptr || newMode == nullptr || keyObject == nullptr ||
        keyObject->getDigestRaw() == nullptr || !keyBytesDefined(given)) {
        return false;
    }
    const auto strength = static_cast<std::size_t>(given.getKeyStrength());
    auto newKey = std::make_unique<unsigned char[]>(strength);
    std::memcpy(newKey.get(), keyObject->getDigestRaw(), strength);
    // The key object's copy is wiped once copied, so the key stays only in newKey.
    wipe(keyObject->getDigestRaw(), strength);
    newCipher->Initialize(newKey.get(), static_cast<int>(strength));
    // Both ciphers encode whole blocks: 16 and 8 divide every strength allowed here.
    auto newDigest = std::make_unique<unsigned char[]>(strength);
    // The check digest is the key encoded under itself, as many bytes as the strength: a 32-byte
    // key gives a 32-byte digest.
    newCipher->Encode(newKey.get(), newDigest.get(), static_cast<unsigned>(strength));

    wipeStackBelow();
    // Members are assigned only after every step has succeeded, so they always describe one
    // configuration.
    cipher = std::move(newCipher);
    mode = std::move(newMode);
    key = std::move(newKey);
    checkDigest = std::move(newDigest);
    constraints = given;
    return true;
}

std::string FileCipher::temporaryNameFor(const std::string& document, const std::string& suffix,
                                         int attempt) {
    const std::string own = PathUtils::FileNameOf(document);
    // Only the first attempt uses the readable name, and only when the whole path fits the
    // folder's name limit.
    if (attempt == 0 && PathUtils::NameFits(PathUtils::FolderOf(document) + "/" + own + suffix)) {
        return own + suffix;
    }
    const sha2 digest(reinterpret_cast<const unsigned char*>(own.data()),
                      static_cast<int>(own.size()));
    // The short name is a dot followed by the first 16 characters of the digest of the document's
    // name; attempt 2 gives that name plus "-2", then suffix.
    std::string name = "." + digest.StringHash().substr(0, kShortNameDigits);
    if (attempt > 0) {
        name += "-" + std::to_string(attempt);
    }
    return name + suffix;
}

int FileCipher::openFailure(const std::string& path, int error) {
    struct stat st {};
    // lstat keeps a symbolic link or a folder out of kNotRegularFile, so only a FIFO, device or
    // socket takes that code.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) &&
        !S_ISLNK(st.st_mode)) {
        return kNotRegularFile;
    }
    return CMorvaneResult::systemErrorCode(error);
}

int FileCipher::diskFullOr(int code, int error) {
    // A full quota (EDQUOT) is reported like a full disk.
    return (error == ENOSPC || error == EDQUOT) ? kDiskFull : code;
}

int FileCipher::createOutputBeside(const std::string& document, const std::string& suffix) {
    cleanUnfinishedFiles(
        [this](const std::string& path) { return secureDelete->deleteFile(path); });
    const std::string folder = PathUtils::FolderOf(document);
    int error = EEXIST;
    // error starts at EEXIST so the first attempt runs. The loop goes on only while a name is
    // taken, so after 16 taken names it answers EEXIST.
    for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
        error = output.create(folder, temporaryNameFor(document, suffix, attempt), useUnnamedFiles);
    }
    return error;
}

int FileCipher::unrecordedOr(int code) const {
    if (!output.unrecordedFailure()) {
        return code;
    }
    return output.recordFolderRefused() ? kUnfinishedFolderNotPrivate : kUnfinishedNotRecorded;
}

bool FileCipher::isEncrypted() const {
    return input != nullptr && CipherUtils::isEncrypted(input.get());
}

void FileCipher::addNotice(const std::string& sentence) {
    if (sentence.empty()) {
        return;
    }
    // Sentences are joined with a single space.
    notes += notes.empty() ? sentence : " " + sentence;
}

void FileCipher::keepAttributes(const FileAttributes& attributes, mode_t permissions) {
    // Reset first, so an unopened or unnamed output leaves settleMode doing nothing.
    keptMode = 0;
    if (!output.isOpen()) {
        return;
    }
    const int fd = ::fileno(output.get());
    const bool named = !output.isUnnamed();
    // A named temporary stays private until now; giving it its mode before its name makes the
    // name show it at once. Some file systems keep no modes: then it is only left out.
    const bool modeGiven = named && ::fchmod(fd, permissions) == 0;
    addNotice(attributes.giveTo(fd));
    struct stat st {};
    // The mode is read back, so keptMode records what the file actually has rather than what was
    // asked for.
    if (modeGiven && ::fstat(fd, &st) == 0) {
        keptMode = st.st_mode & 07777;
    }
}

void FileCipher::settleMode(const std::string& path) const {
    if (keptMode != 0) {
        (void)::fchmodat(AT_FDCWD, path.c_str(), keptMode, AT_SYMLINK_NOFOLLOW);
    }
}

}  // namespace Morvane::Security
