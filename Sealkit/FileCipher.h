#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Sealkit/CipherConstraints.h"
#include "Sealkit/Cryptography/IBlockCipher.h"
#include "Sealkit/Cryptography/ICipherMode.h"
#include "Sealkit/Cryptography/IV.h"
#include "Sealkit/Cryptography/Secret.h"
#include "Sealkit/FileAccess.h"
#include "Sealkit/FileAttributes.h"
#include "Sealkit/OutputFile.h"
#include "Shredder/SecureDelete.h"

namespace Morvane::Security {

class CipherFactory;
class KeyFactory;
class ModeFactory;

// The common base of the two file pipelines: the password, the key derived from it for
// one configuration, the check digest and the cipher objects of that configuration.
class FileCipher {
  public:
    // Configured at once with the given constraints (the encryptor).
    FileCipher(bool encryptFilename, std::string_view password, CCipherConstraints& constraints);
    // Not configured until the first setConstraints (the decryptor).
    FileCipher(bool encryptFilename, std::string_view password);
    virtual ~FileCipher();
    FileCipher(const FileCipher&) = delete;
    FileCipher& operator=(const FileCipher&) = delete;

    // Processes the file at path; path is updated as each pipeline documents.
    [[nodiscard]] virtual int processFile(std::string& path, std::string& hint, bool flag,
                                          const std::string& destinationFolder) = 0;

    // Builds the cipher, mode, key and check digest of a configuration. For key type 1
    // the key factory rewrites the constraints to key type 0, strength 16. False (and
    // not configured) when the configuration asks for key bytes the key does not define
    // or for a cipher that does not exist.
    [[nodiscard]] bool setConstraints(CCipherConstraints& constraints);
    [[nodiscard]] bool isConfigured() const { return key != nullptr; }
    [[nodiscard]] const CCipherConstraints& getConstraints() const { return constraints; }

    // The trailer marker test on the open input.
    [[nodiscard]] bool isEncrypted() const;
    [[nodiscard]] std::string getObfuscatedFileName() const { return name; }
    [[nodiscard]] std::string getObfuscatedFilePath() const { return outputPath; }
    // What the user should know of the last file when it succeeded: the name it was given
    // instead of the stored one, what the file system could not keep of it. Empty when there
    // is nothing to tell.
    [[nodiscard]] const std::string& notice() const { return notes; }
    // Why the last file failed, in the user's words, where the code's text does not say it;
    // empty otherwise.
    [[nodiscard]] const std::string& refusalReason() const { return refusal; }

  protected:
    virtual int processData(std::string& hint) = 0;

    // Adds a sentence to the notice of the file being processed.
    void addNotice(const std::string& sentence);
    // Before the finished output is published: gives it `permissions` and what the file system
    // held about its source, and tells what could not be kept.
    void keepAttributes(const FileAttributes& attributes, mode_t permissions);
    // After it is published at path: its mode once more, through that name. On FUSE a name
    // made by a link is a node of its own, whose cached mode would not show a change made
    // through the temporary's for a while (a decryption right after would read it).
    void settleMode(const std::string& path) const;

    // The name of the temporary file written for document where unnamed files are not
    // available: the document's name followed by suffix, or, when that would be too long
    // for the folder, a short name derived from it; a later attempt (a name taken) gives a
    // short name with its number.
    [[nodiscard]] static std::string temporaryNameFor(const std::string& document,
                                                      const std::string& suffix, int attempt = 0);
    // The result of an input that could not be opened with error: kNotRegularFile for a FIFO,
    // device or socket, else the system's reason.
    [[nodiscard]] static int openFailure(const std::string& path, int error);
    // kDiskFull when error says the disk (or the user's quota) is full, else code.
    [[nodiscard]] static int diskFullOr(int code, int error);
    // Opens the output beside document: unnamed where the file system allows it, else under
    // the first free temporary name (a file of that name, whoever made it, stays as it is).
    // Leftovers that earlier runs recorded are destroyed first. 0 or the error number.
    [[nodiscard]] int createOutputBeside(const std::string& document, const std::string& suffix);
    // The result of a failed createOutputBeside: the record's failure where the named
    // temporary could not be recorded, else code.
    [[nodiscard]] int unrecordedOr(int code) const;

    FilePtr input;
    OutputFile output;
    std::string name;
    std::string outputPath;
    bool encryptFilename;
    std::unique_ptr<IBlockCipher> cipher;
    Secret password;
    std::unique_ptr<unsigned char[]> key;
    std::unique_ptr<unsigned char[]> checkDigest;
    std::unique_ptr<CipherFactory> cipherFactory;
    CCipherConstraints constraints;
    std::unique_ptr<KeyFactory> keyFactory;
    std::unique_ptr<CSecureDelete> secureDelete;
    std::unique_ptr<ICipherMode> mode;
    std::unique_ptr<ModeFactory> modeFactory;
    std::unique_ptr<IV> iv;
    bool failIfDestinationExists = false;
    bool keepSource = false;
    std::string reserved;
    std::string sourcePath;
    int keyDerivations = 0;  // how often setConstraints derived a key
    // Write outputs as unnamed files where the file system allows it; tests turn it off
    // to cover the named temporary used elsewhere.
    bool useUnnamedFiles = true;
    std::string notes;
    std::string refusal;
    mode_t keptMode = 0;  // the output's mode once keepAttributes gave it all; 0 for none
};

}  // namespace Morvane::Security
