/*
 * Wraps the engine's encryptor, decryptor, key-file and secure-delete classes behind the facade
 * types, and turns each engine result code into a SealkitOutcome. Each file operation copies the
 * path and hint, because the engine may rewrite them, then builds an outcome from the code and the
 * path the engine leaves. In-place encryption and decryption then attach the engine's notice or
 * refusal reason, and let a DiskWatch made before the call put a disk reason in place of the
 * message. The trailer readers load the header of an encrypted file and accept it only when the
 * file ends in the marker. A Shredder gives its one list of pending folder syncs to every
 * CSecureDelete it makes.
 */
#include "Sealkit/SealkitFacade.h"

#include <cstdio>
#include <memory>

#include "Sealkit/CipherConstraints.h"
#include "Sealkit/CipherUtils.h"
#include "Sealkit/Cryptography/FileDecryptor.h"
#include "Sealkit/Cryptography/FileEncryptor.h"
#include "Sealkit/Disks.h"
#include "Sealkit/FileHeader/FileHeader.h"
#include "Sealkit/FileOperations.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/ShareWrites.h"
#include "Shredder/SecureDelete.h"

using Morvane::Security::CMorvaneResult;

namespace {

// A success carries what the engine tells of it; a failure the engine explained in the
// user's words gives that as its message.
SealkitOutcome toldBy(SealkitOutcome outcome, const Morvane::Security::FileCipher& engine) {
    if (outcome.succeeded()) {
        outcome.notice = engine.notice();
    } else if (!engine.refusalReason().empty()) {
        outcome.message = engine.refusalReason();
    }
    return outcome;
}

// The message is always the generic text for the code; callers choose what counts as success,
// since decryption accepts more codes than kOK. The notice starts empty.
SealkitOutcome outcomeOf(int code, bool succeeded, const std::string& path) {
    return {succeeded ? SealkitOutcome::Status::ok : SealkitOutcome::Status::fail,
            CMorvaneResult::getStringResult(code),
            path,
            code,
            {}};
}

// A failure whose reason is the disk (a stick full or gone) says so, naming it.
SealkitOutcome explained(SealkitOutcome outcome, const Morvane::Security::DiskWatch& disk) {
    // This runs after toldBy, so a reason found for the disk replaces any refusal reason the
    // engine gave.
    if (!outcome.succeeded()) {
        if (std::string told = disk.explain(outcome.code); !told.empty()) {
            outcome.message = std::move(told);
        }
    }
    return outcome;
}

}  // namespace

std::string SealkitOutcome::text() const {
    return (status == Status::ok ? "ok," : "fail,") + message + "," + path;
}

Encryptor::Encryptor(std::string_view constraint, const std::string& /*hint*/, bool encryptFilename,
                     bool hideExtension) {
    // A fresh user constraint is made for each Encryptor and handed to the FileEncryptor along
    // with the password.
    Morvane::Security::CCipherConstraints user;
    user.CreateUserConstraint();
    encryptor =
        std::make_unique<Morvane::Security::FileEncryptor>(encryptFilename, constraint, user);
    encryptor->setHideExtension(hideExtension);
}

Encryptor::~Encryptor() = default;

SealkitOutcome Encryptor::encryptFileOutcome(const std::string& path, const std::string& hint) {
    // The watch is built from the caller's path before processFile runs, while `file` may still be
    // rewritten to the encrypted file's path.
    const Morvane::Security::DiskWatch disk(path);
    std::string file = path;
    std::string storedHint = hint;
    // `file` is passed so the engine can rewrite it; after the call it holds the path the outcome
    // reports. The hint copy is not read again.
    const int code = encryptor->processFile(file, storedHint, false, std::string());
    return explained(toldBy(outcomeOf(code, code == Morvane::Security::kOK, file), *encryptor),
                     disk);
}

SealkitOutcome Encryptor::sealCopyOutcome(const std::string& path, const std::string& hint,
                                          const std::string& destinationFolder) {
    std::string file = path;
    std::string storedHint = hint;
    // This outcome skips toldBy and explained, so a failure carries only the generic text for its
    // code.
    const int code = encryptor->sealCopy(file, storedHint, destinationFolder);
    return outcomeOf(code, code == Morvane::Security::kOK, file);
}

std::string Encryptor::encryptFile(const std::string& path, const std::string& hint) {
    return encryptFileOutcome(path, hint).text();
}

std::string Encryptor::encryptString(const std::string& /*text*/, std::string_view /*password*/) {
    return {};
}

Decryptor::Decryptor(std::string_view constraint, const std::string& /*hint*/)
    : decryptor(std::make_unique<Morvane::Security::FileDecryptor>(false, constraint)) {}

Decryptor::~Decryptor() = default;

SealkitOutcome Decryptor::decryptFileOutcome(const std::string& path, const std::string& hint) {
    using namespace Morvane::Security;
    const DiskWatch disk(path);
    std::string file = path;
    std::string storedHint = hint;
    const int code = decryptor->processFile(file, storedHint, false, std::string());
    // An empty file and a plain file written under a copy name both count as success, so the
    // caller gets "ok" with the path the engine chose.
    const bool succeeded = code == kOK || code == kFileEmpty || code == kRenamedCopy;
    return explained(toldBy(outcomeOf(code, succeeded, file), *decryptor), disk);
}

std::string Decryptor::decryptFile(const std::string& path, const std::string& hint) {
    return decryptFileOutcome(path, hint).text();
}

Morvane::Security::Secret Keyfile::createKey(const std::string& path) {
    return Morvane::Security::CipherUtils::createKeyfileData(path);
}

Shredder::Shredder()
    : removedNames(std::make_unique<Morvane::FileOperations::PendingFolderSyncs>()) {}

Shredder::~Shredder() = default;

bool Shredder::shredFile(const std::string& path) {
    // Each call makes a new deleter, but all of them share removedNames, so folder syncs pile up
    // across calls and run only when the Shredder is destroyed.
    Morvane::Security::CSecureDelete shredder(1);
    shredder.deferFolderSyncs(removedNames.get());
    return shredder.deleteFile(path);
}

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The trailer of the open file; false for a file whose tail is not one.
bool loadTrailer(FILE* file, Morvane::Security::CFileHeader& header) {
    if (file == nullptr || !header.LoadFromFile(file)) {
        return false;
    }
    // A trailer is only one when it ends in its marker; anything else is a foreign file.
    const std::string marker = ",<qvx>";
    std::string tail(marker.size(), '\0');
    // A file shorter than the marker makes the seek fail, so it counts as having no trailer rather
    // than being read from before its start.
    return std::fseek(file, -static_cast<long>(marker.size()), SEEK_END) == 0 &&
           std::fread(tail.data(), 1, tail.size(), file) == tail.size() && tail == marker;
}

}  // namespace

bool SealkitOutcome::passwordRefused() const {
    return code == Morvane::Security::kPasswordIncorrect;
}

std::optional<std::string> readStoredHint(const std::string& path) {
    // A failed fopen leaves the pointer null; unique_ptr never calls fclose on null, and
    // loadTrailer refuses a null file.
    FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
    Morvane::Security::CFileHeader header;
    if (!loadTrailer(file.get(), header)) {
        return std::nullopt;
    }
    return header.getHint();
}

std::optional<StoredContent> readStoredContent(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
    Morvane::Security::CFileHeader header;
    if (!loadTrailer(file.get(), header) || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long size = std::ftell(file.get());
    // Guards against a negative length. With a size of 1000 and a header length of 200,
    // cipherLength is 800; a size of 100 against 120 gives std::nullopt.
    if (size < header.getHeaderLength()) {
        return std::nullopt;
    }
    return StoredContent{header.getDataSize(),
                         static_cast<std::uint64_t>(size - header.getHeaderLength())};
}

std::string whyNotShredded(const std::string& path) {
    // false selects the shredding wording of the reason.
    return Morvane::Security::noInPlaceWrites(path)
               ? Morvane::Security::noInPlaceWritesReason(false)
               : std::string();
}
