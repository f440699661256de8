/*
 * Drives batches of in-place encryption or decryption over snapshots of library entries.
 * encryptFile and decryptFile build one engine object from the password and hint and wrap its
 * per-file call in a Batch. run walks the entries on the calling thread, lifting and restoring
 * each file's read-only flag and posting progress and library updates through one coalesced
 * channel, so they reach the main queue in order. The LibraryManager overloads only supply an
 * updater that applies successes to the library's file manager.
 */
#include "app/library/SecurityManager.h"

#include <sys/stat.h>

#include "Sealkit/SealkitFacade.h"
#include "app/library/LibraryManager.h"
#include "app/services/SecurityManagerExtensions.h"
#include "app/services/Settings.h"
#include "platform/DesktopTraces.h"
#include "platform/Dispatch.h"

namespace m2 {

SecurityManager& SecurityManager::instance() {
    // A function-local static: built on first use, and that first construction is thread-safe
    // under C++11.
    static SecurityManager manager;
    return manager;
}

std::vector<SecurityManager::BatchEntry> SecurityManager::snapshot(
    const std::vector<FileItemPtr>& items) {
    std::vector<BatchEntry> entries;
    entries.reserve(items.size());
    for (const auto& item : items) {
        // Null items are dropped, so the snapshot can be shorter than items.
        if (item) {
            entries.push_back({item, item->id, item->filePath, item->fileName});
        }
    }
    return entries;
}

bool SecurityManager::fileIsEncrypted(const std::string& path) {
    return path.find(".m2p") != std::string::npos;
}

bool SecurityManager::validatePassword(std::string_view /*password*/,
                                       const std::string& /*encryptedFile*/) {
    return true;
}

// One batch's engine call and texts; the engine object serves every entry.
struct SecurityManager::Batch {
    bool encrypting;
    std::function<SealkitOutcome(const std::string& path)> process;
    // Held by reference: the caller's UpdateItem must stay alive until run returns; each posted
    // update takes its own copy.
    const UpdateItem& updateItem;
    std::shared_ptr<platform::ProgressIndicator> progress;
    std::shared_ptr<platform::TextField> progressLabel;
    // May be null: the batch then runs to its end.
    const platform::CancelToken* cancel;
};

namespace {

bool pathExists(const std::string& path) {
    // lstat does not follow a final symbolic link, so a link counts as present even when what it
    // names is gone.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

ProcessReport SecurityManager::run(Batch& batch, const std::vector<BatchEntry>& items) {
    ProcessReport report;
    std::size_t counter = 0;
    const std::size_t total = items.size();
    const std::string verb = batch.encrypting ? "Encrypting (" : "Decrypting (";
    const auto& extensions = SecurityManagerExtensions::instance();
    // The window sees a few dozen states a second, not one per file: small files go as fast
    // as the engine takes them. The entry updates travel with it.
    const auto shown = platform::CoalescedProgress::make(batch.progress, batch.progressLabel);
    // Entry updates still held reach the library before the batch's end saves it.
    const platform::CoalescedProgress::FlushOnExit flushAtEnd(shown);
    // Each call counts one entry and reports 1.0 with a label; e.g. the third of ten while
    // encrypting reads "Encrypting (3 of 10) files : Current file: " followed by the name.
    const auto postProgress = [&](const BatchEntry& entry) {
        ++counter;
        shown->report(1.0, verb + std::to_string(counter) + " of " + std::to_string(total) +
                               ") files : Current file: " + entry.fileName);
    };

    for (const BatchEntry& entry : items) {
        const std::string path = entry.filePath + "/" + entry.fileName;
        bool wasLocked = false;
        // Both branches lift the read-only flag and post progress, differing only in which comes
        // first; wasLocked, from removeReadonlyAttribute, decides whether the flag is put back
        // below.
        if (batch.encrypting) {
            postProgress(entry);
            wasLocked = extensions.removeReadonlyAttribute(path);
        } else {
            wasLocked = extensions.removeReadonlyAttribute(path);
            postProgress(entry);
        }

        const SealkitOutcome outcome = batch.process(path);
        // Built from the fields, so a comma in a path or message cannot shift them.
        Result result(outcome, entry.id);
        // Only a success posts a library update, so a failed entry keeps its old path and flag in
        // the library; both kinds go into the report in entry order.
        if (result.status) {
            if (batch.encrypting) {
                platform::removeThumbnailsOf(path);  // a picture of the plain file
            }
            if (batch.updateItem) {
                // Going through the same coalesced channel as the progress keeps updates in order
                // with the steps; the captures are copies, so the update does not need this batch
                // or entry to still exist.
                shown->post([update = batch.updateItem, item = entry.item, newPath = result.path,
                             encrypted = batch.encrypting] { update(item, newPath, encrypted); });
            }
            report.success().push_back(result);
        } else {
            report.failure().push_back(result);
        }
        if (wasLocked) {
            // A failed decryption names a temporary file that is gone; the original is
            // still there and gets its flag back.
            extensions.addReadonlyAttribute(pathExists(result.path) ? result.path : path);
        }
        // The cancel is read only once the entry in hand is done, read-only flag included; the
        // report then holds the entries handled so far.
        if (batch.cancel != nullptr && batch.cancel->cancelled()) {
            report.wasCanceled();
            break;
        }
    }
    return report;
}

ProcessReport SecurityManager::encryptFile(const std::vector<BatchEntry>& items,
                                           const UpdateItem& updateItem, std::string_view password,
                                           const std::string& hint,
                                           std::shared_ptr<platform::ProgressIndicator> progress,
                                           std::shared_ptr<platform::TextField> progressLabel,
                                           const platform::CancelToken* cancel) {
    // Read once: a change made while the batch runs applies to the next batch.
    const bool encryptFilenames = Settings::instance().EncryptFilenames();
    const bool hideExtensions = Settings::instance().HideFileExtensions();
    // One engine object serves the whole batch; the lambda takes it and hint by reference, which
    // holds because run returns before they go out of scope.
    Encryptor encryptor(password, hint, encryptFilenames, hideExtensions);
    Batch batch{true,
                [&](const std::string& path) { return encryptor.encryptFileOutcome(path, hint); },
                updateItem,
                std::move(progress),
                std::move(progressLabel),
                cancel};
    return run(batch, items);
}

ProcessReport SecurityManager::decryptFile(const std::vector<BatchEntry>& items,
                                           const UpdateItem& updateItem, std::string_view password,
                                           const std::string& hint,
                                           std::shared_ptr<platform::ProgressIndicator> progress,
                                           std::shared_ptr<platform::TextField> progressLabel,
                                           const platform::CancelToken* cancel) {
    Decryptor decryptor(password, hint);
    Batch batch{false,
                [&](const std::string& path) { return decryptor.decryptFileOutcome(path, hint); },
                updateItem,
                std::move(progress),
                std::move(progressLabel),
                cancel};
    return run(batch, items);
}

SecurityManager::UpdateItem SecurityManager::updaterFor(LibraryManager& libraryManager) {
    // Captures the library manager by reference, so it must outlive every update the batch posts;
    // updateItem's result is ignored.
    return [&libraryManager](const FileItemPtr& item, const std::string& path, bool encrypted) {
        (void)libraryManager.fileManager.updateItem(*item, path, encrypted);
    };
}

ProcessReport SecurityManager::encryptFile(const std::vector<BatchEntry>& items,
                                           LibraryManager& libraryManager,
                                           std::string_view password, const std::string& hint,
                                           std::shared_ptr<platform::ProgressIndicator> progress,
                                           std::shared_ptr<platform::TextField> progressLabel,
                                           const platform::CancelToken* cancel) {
    return encryptFile(items, updaterFor(libraryManager), password, hint, std::move(progress),
                       std::move(progressLabel), cancel);
}

ProcessReport SecurityManager::decryptFile(const std::vector<BatchEntry>& items,
                                           LibraryManager& libraryManager,
                                           std::string_view password, const std::string& hint,
                                           std::shared_ptr<platform::ProgressIndicator> progress,
                                           std::shared_ptr<platform::TextField> progressLabel,
                                           const platform::CancelToken* cancel) {
    return decryptFile(items, updaterFor(libraryManager), password, hint, std::move(progress),
                       std::move(progressLabel), cancel);
}

}  // namespace m2
